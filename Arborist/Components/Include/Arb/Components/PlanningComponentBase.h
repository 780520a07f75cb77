#pragma once

// The base of the two planning work modes: the network of infrastructure centres, power
// lines and spans; the power lines grouped under their centre; the endangered lines of the
// server; the centre and year drop-downs, the power-line and span lists with their filters,
// the risk shape view; the ribbon toggles 134 and 135; the focus overlay that darkens the
// map outside the selection, and the span buffers.

#include <Arb/Components/MapComponentBase.h>
#include <Arb/Components/PowerlineGrouping.h>
#include <Core/DownCast.h>
#include <UI/ControlBase.h>
#include <UI/HwndControl.h>
#include <UI/IFont.h>
#include <UI/ListView.h>
#include <ZR/UI/Components/Mfc/ShapeViewControl.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Arb::Components::impl {

class PlanningComponentBaseImpl;

// Ribbon commands of the planning view group.
namespace PlanningCommands {
inline constexpr int AutoZoom = 134; // IDC_CMD_PLANNING_AUTOZOOM "Samodejno približaj"
inline constexpr int RiskOnly = 135; // IDC_CMD_PLANNING_RISKONLY "Samo ogroženi sistemi"
} // namespace PlanningCommands

// The year the planning drop-down counts from: the clock's year unless a test puts a source
// in (null puts the clock back). Returns the source it replaces.
using PlanningYearSource = std::int32_t (*)();
PlanningYearSource SetPlanningYearSource(PlanningYearSource source) noexcept;
std::int32_t CurrentPlanningYear();

// What the planning components do with the picks of their risk shape view: redraw, and
// after a shape pick let the component know; the map never moves.
class PlanningRiskShapeViewHandler final : public Core::impl::ObjectImpl<ZR::UI::Components::IShapeViewControlHandler> {
public:
    using Control = ZR::UI::Components::impl::ShapeViewControlImpl;
    // The view's handler is called with the shape model's classes.
    using Shape = ZR::UI::Components::ShapeViewControl::Shape;
    using Layer = ZR::UI::Components::ShapeViewControl::Layer;
    using Zoom = ZR::UI::Components::SelectionZoomType;

    // The component outlives the handler; it is not counted.
    explicit PlanningRiskShapeViewHandler(PlanningComponentBaseImpl* component) : m_component(component) {}

    void OnViewEvent(Control*) override {}
    void OnViewEmptied(Control*) override {}
    void OnSelectionCleared(Control* control) override;
    void OnShapeSelected(Control* control, Shape* shape, Zoom zoom) override;
    void OnLayerSelected(Control* control, Layer* layer, Zoom zoom) override;
    void OnShapeModified(Control*, Shape*) override {}
    void OnPartSelected(Control* control, Shape* shape, std::int32_t part, Zoom zoom) override;
    void OnPointSelected(Control* control, Shape* shape, std::int32_t part, std::int32_t point, Zoom zoom) override;

private:
    void Redraw();

    PlanningComponentBaseImpl* m_component;
    std::mutex m_mutex;
};

class PlanningComponentBaseImpl : public MapUIComponentBaseImpl {
public:
    using ObjectPtr = Core::Ptr<ShapeObject>;
    using LayerPtr = Core::Ptr<ShapeLayer>;
    using Objects = std::vector<ObjectPtr>;

    // The mask polygon: a quadrilateral in EPSG:3794 far beyond the network on every side.
    static constexpr const char* MaskPolygonText =
        "SRID=3794;POLYGON((-690655.8514257811 1021785.1524609374,1716664.1485742189 1030966.4024609374,"
        "1718500.3985742189 -801607.5975390626,-699837.1014257811 -812625.0975390626,"
        "-690655.8514257811 1021785.1524609374))";
    // The first year of the year drop-down.
    static constexpr int FirstPlanningYear = 2015;
    // The group of power lines of another voltage than 110, 220 or 400 kV.
    static constexpr int OtherSystemsGroup = 1000000;
    // Half the width of a span corridor, in map units.
    static constexpr double SpanCorridorHalfWidth = 150.0;

    // Takes the network after every load of it: centres, power lines and spans.
    void SetLayers(LayerPtr centers, LayerPtr powerlines, LayerPtr spans);

    // UIComponentBaseImpl
    void OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) override;
    void OnSetRibbonUpdateEvents(UI::RibbonFramework ribbon) override;
    void OnInitializeControls() override;
    void OnFirstTimeActivate() override;
    // MapUIComponentBaseImpl
    void OnCanvasContextMenu(UI::ContextMenu menu, Geometry::Point2<int> pixel) override;
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}

    // After the set of selected risk objects changed.
    virtual void OnShapeSelectionChanged() = 0;
    virtual void OnSetPlanningRibbonExecuteEvents(UI::RibbonFramework ribbon) = 0;
    virtual void OnSetPlanningRibbonUpdateEvents(UI::RibbonFramework ribbon) = 0;
    // Before the power-line list is configured.
    virtual void OnInitializePlanningControls() = 0;
    // After the power-line list is configured: the span list's columns and handlers.
    virtual void InitializeSpanControls() = 0;
    // The text of the year chosen in the year drop-down (decimal digits).
    virtual void OnYearChanged(const std::string& year) = 0;
    // The "Name" of the power line whose row became selected; sets SelectedPowerline, fills
    // SelectedPowerlineSpans, then FillSpanList and UpdateFocusOverlay.
    virtual void OnPowerlineSelected(const std::string& name) = 0;

protected:
    explicit PlanningComponentBaseImpl(const ComponentArguments& arguments);
    ~PlanningComponentBaseImpl() override;

    // The status item "planning": shown with a text, or hidden.
    void ShowPlanningStatus(const std::string& text);
    void HidePlanningStatus();

    void InitializePowerlineControls();
    void SelectInfrastructureCenter(const std::string& name);
    void FillInfrastructureCenterCombo();
    void FillYearCombo();
    void FillPowerlineList();
    void FillSpanList();
    void AddToolTip(const UI::Control& control, const std::string& text);
    // The selected centre's name; empty without one.
    std::string SelectedCenterName() const;

    // The focus overlay and the span buffers.
    void UpdateFocusOverlay();
    LayerPtr BufferSelectedSpans(int joinType, int endType);
    void SelectRiskObjectsNearSpans();
    Objects GetLayerObjectsNearSpans(const std::string& name);
    LayerPtr CreateSelectedSpanCorridors();
    // "Assessment.SpatialFilter.OuterRadius" of the module instance's configuration.
    double ReadOuterRadius();

    // The texts of the power-line list's cells.
    std::string PowerlineCellText(int column, int row);
    int PowerlineGroupOf(int row);
    // Gives a list its cells' texts and rows' groups. A value that cannot be read shows as an
    // empty cell in the fallback group: nothing may leave the list's window procedure.
    static void ProvideRows(UI::impl::ListViewImpl& list, std::function<std::string(int column, int row)> text,
                            std::function<int(int row)> group, int fallbackGroup);

    Core::Ptr<UI::IFont> ControlFont;
    LayerPtr CenterLayer;
    LayerPtr PowerlineLayer;
    LayerPtr SpanLayer;
    ObjectPtr SelectedCenter;
    ObjectsByName PowerlinesByCenter;
    ObjectsByName EndangeredPowerlinesByCenter;
    ObjectSet CentersWithEndangeredPowerlines;
    ObjectSet EndangeredPowerlines;
    ObjectPtr SelectedPowerline;
    LayerPtr AreaOverlayLayer;
    LayerPtr CenterOutlineLayer;
    LayerPtr FocusMaskLayer;
    LayerPtr SelectedPowerlineSpans;
    Objects PowerlineRows;
    Objects SpanRows;
    Core::Ptr<UI::impl::HwndControlImpl> StatusLabel;
    Core::Ptr<UI::impl::HwndControlImpl> PowerlinesLabel;
    Core::Ptr<UI::impl::HwndControlImpl> SpansLabel;
    Core::Ptr<UI::impl::HwndControlImpl> CenterCombo;
    Core::Ptr<UI::impl::HwndControlImpl> YearCombo;
    Core::Ptr<UI::impl::HwndControlImpl> PowerlineFilterEdit;
    Core::Ptr<UI::impl::HwndControlImpl> SpanFilterEdit;
    Core::Ptr<UI::impl::ListViewImpl> PowerlineList;
    Core::Ptr<UI::impl::ListViewImpl> SpanList;
    ZR::UI::Components::ShapeViewControl RiskShapeView;
    // The planning handler unless a component puts another in before its controls are set up.
    Core::Ptr<ZR::UI::Components::IShapeViewControlHandler> RiskShapeViewHandler;
    UI::StackLayout PowerlineLayout{UI::Vertical};
    UI::StackLayout SpanLayout{UI::Vertical};
    bool AutoZoom = true;
    bool RiskOnly = false;
    std::vector<Core::Ptr<UI::impl::HwndControlImpl>> ToolTips;
    bool SpanRefreshPending = false;
    bool RiskRefreshPending = false;
    int Year = 0;

private:
    friend class PlanningRiskShapeViewHandler;

    void CreateOverlayLayers();
    void SetOverlayStyles();
    void RedrawOverlay(const LayerPtr& layer);
    // The group of the selected centre that the lists show (endangered ones under RiskOnly).
    const Objects* SelectedGroup() const;
    // Shows PowerlineRows, the selected power line's row selected when it is among them.
    void ShowPowerlineRows();
    // Adds a copy of the mask polygon to FocusMaskLayer.
    ShapeObject* AddMask();
    UI::impl::BasicControlImpl* Parent() const;

    // Shows the objects in the risk shape view; the view's own picks while it fills are
    // none of the user's and change no selection.
    void ShowRiskObjects(std::vector<ZR::UI::Components::ShapeViewControl::Shape*> objects);

    std::uint64_t m_commandHandler = 0;
    bool m_riskViewFilling = false;
    std::uint64_t m_filterHandler = 0;
};

} // namespace Arb::Components::impl

namespace Arb::Components {

// The planning component behind a component interface, or null for any other (and for null): the
// one named way from another library to its implementation. A const pointer gives a const one.
template <class From>
auto AsPlanningComponentBaseImpl(From* from) noexcept {
    return Core::DownCast<impl::PlanningComponentBaseImpl>(from);
}

} // namespace Arb::Components
