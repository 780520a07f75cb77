/*
 * Holds one chart as a single long-lived object: its series, the visible data box, the switches
 * for what is shown, and the counted canvas resources kept between frames. The set methods and the
 * navigation calls change that state, and Draw turns it into a picture through private helpers for
 * axes, series, selection, markers and legend. Points have a second route, a pass with its own
 * shaders, vertex buffer and constant block, switched by Direct3DPoints. Picking runs the other
 * way, from canvas coordinates through ScreenToData back to data values.
 */
#pragma once

// A two-dimensional chart on a canvas renderer: framed plot area, numeric or UTC date-time
// axes with grid lines and labels, lanes, series, a selection, markers and captions, and the
// navigation and picking that the plot control drives.

#include <Graphics/Canvas/Plotting/PlotSeriesImpl.h>

#include <Graphics/Canvas.h>
#include <Graphics/Interfaces.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Graphics::Canvas::Plotting::impl {

// Throws "Failed to create the plot's <what>!" unless the resource was made.
void Require(bool made, const char* what);

using DataBox = Geometry::BoundingBox<Geometry::Point2<double>>;
using MarkerSegment = std::pair<Geometry::Point2<double>, Geometry::Point2<double>>;

// Runs from coarse to fine, so a larger number is a shorter unit. The numbers have a gap at 2, so
// stepping through units by adding one would reach a value with no name.
enum class TimeTickUnit : std::int32_t {
    Years = 0,
    Months = 1,
    Days = 3,
    Hours = 4,
    Minutes = 5,
    Seconds = 6,
    Milliseconds = 7,
    Microseconds = 8,
    Nanoseconds = 9,
};

// A date-time in 100-nanosecond ticks since 1 January of the year 1, 00:00 UTC.
struct UtcTicks {
    // One second is 10,000,000 of these and one day 864,000,000,000. A single tick is 100 ns, so
    // labels in Nanoseconds can differ by no less than 100.
    std::int64_t Ticks = 0;
};

// PlotPanRequest below keeps a pointer to the plot, which needs the name before the class is
// complete.
class PlotImpl;

// The constant block of the point pass's shaders.
struct Constants {
    // The matrix fills bytes 0 to 63, the two colours start at 64 and 80, ViewSize at 96 and
    // PointSize at 104. Reordering fields moves these offsets away from what the shaders read.
    float ProjViewModel[16];
    float FillColor[4];
    float BorderColor[4];
    float ViewSize[2];
    float PointSize;
    // Fills bytes 108 to 111, so that the block ends on a whole 16-byte register, as Direct3D 11
    // asks of a constant buffer.
    float Padding;
};
// Catches a field added or resized here. It can't notice two fields of equal size being swapped,
// since the total stays 112.
static_assert(sizeof(Constants) == 112);

// One pan step as plain data. The deltas are whole numbers while the box they move is in doubles,
// so the scale between the two has to come from the plot.
struct PlotPanRequest {
    std::int32_t DeltaX = 0;
    std::int32_t DeltaY = 0;
    bool PanVertically = false;
    bool PanLanesVertically = false;
    // Not counted, unlike the Core::Ptr members elsewhere, so the plot has to outlive the request.
    // It is null until the caller sets it.
    PlotImpl* Plot = nullptr;

    // Returns the moved box and leaves both the argument and the request unchanged; the pan takes
    // effect only when the caller stores the result, for instance with SetBounds.
    DataBox Shift(const DataBox& box) const;
};

class PlotImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    PlotImpl(IGraphicsDevice* device, IDeviceContext* context, ICanvasRenderer* renderer);
    ~PlotImpl() override;

    void UseLightColours();
    void Resize(std::int32_t width, std::int32_t height);
    void Draw();

    CanvasBox GetPlotArea() const;
    CanvasBox GetLaneStrip() const;

    void SetBounds(const DataBox& box);
    // Gives a writable reference, so a change made through it goes straight into the field without
    // passing through SetBounds.
    DataBox& GetBounds() { return Bounds; }
    void AddSeries(PlotSeriesImpl* series);
    void ClearSeries();
    // Returns a copy of the list whose pointers share the series. Adding to or removing from the
    // result leaves the plot alone, while changing a series through it changes what the plot
    // draws.
    std::vector<Core::Ptr<PlotSeriesImpl>> GetSeries() const { return Series; }
    void SetAxisTitles(const std::string& xTitle, const std::string& yTitle);
    void SetUnits(const std::string& xUnit, const std::string& yUnit);
    // The x unit for axis 0, the y unit for axis 1; "Invalid enum" otherwise.
    const std::string& GetUnit(std::int32_t axis) const;
    void SetGridLines(bool vertical, bool horizontal);
    void SetShowBounds(bool show) { ShowBoundsCaption = show; }
    void SetDirect3DPoints(bool direct3D) { Direct3DPoints = direct3D; }
    void SetReservedWidth(float width) { ReservedWidth = width; }
    // A segment whose two ends are one point marks that point: it is drawn as a ring.
    void AddMarker(const MarkerSegment& segment) { Markers.push_back(segment); }
    void SetLegend(bool show) { ShowLegend = show; }
    void ClearMarkers() { Markers.clear(); }
    // Unlike GetSeries this is the plot's own list, so edits apply directly. References to single
    // segments go stale once AddMarker makes the vector grow.
    std::vector<MarkerSegment>& GetMarkers() { return Markers; }
    void SetInformationText(const std::string& text);
    void ClearInformationText();
    void RefreshGeometry();
    void UpdatePointBuffer();

    // Navigation and picking.
    bool IsInPlotArea(float x, float y) const;
    // Works from float pixels to double data values, and DataToScreen goes back to float. A round
    // trip therefore returns close to the starting value, not exactly to it.
    Geometry::Point2<double> ScreenToData(float x, float y) const;
    Geometry::Point2<float> DataToScreen(const Geometry::Point2<double>& point) const;
    // The result is empty when nothing is found, so test it before reading the series or the
    // point. The point is in data coordinates.
    std::optional<std::pair<Core::Ptr<PlotSeriesImpl>, Geometry::Point2<double>>>
    FindNearestPoint(double x, double y, double dx, double dy) const;
    // This and GetMinYInWindow return a bare double, so the result has no separate state for a
    // window without points, as the optional of FindNearestPoint has.
    double GetMaxYInWindow(double x, double width) const;
    double GetMinYInWindow(double x, double width) const;
    void Zoom(const Geometry::Point2<float>& point, float px, float py);
    void Stretch(const Geometry::Point2<float>& point, float px, float py);
    Core::Ptr<PlotSeriesImpl> SeriesAtLane(const Geometry::Point2<float>& point) const;
    void ResetLaneRange(const Geometry::Point2<float>& point);
    void UnifyLaneRanges();
    void ShrinkLaneRange(PlotSeriesImpl* series, float px, float py);

    // Ticks.
    double GetTickStep(double min, double max) const;
    static TimeTickUnit GetTimeTickUnit(std::int64_t spanTicks);
    // Takes the unit as an argument, so GetTimeTickUnit has to run first. Give both the same span,
    // or the step is worked out for a unit that does not suit it.
    static std::int64_t GetTimeStep(TimeTickUnit unit, std::int64_t spanTicks);
    static std::string FormatNumber(double value, int precision, const std::string& unit);
    static std::string FormatDateTime(UtcTicks dateTime, TimeTickUnit unit);
    // Tick coordinates of an axis (0 x, 1 y) over [min, max]; labels go into the pool.
    std::vector<float> ComputeNumericTicks(int axis, double min, double max, const CanvasBox& area,
                                           std::vector<Core::Ptr<ITextLayout>>& pool, const std::string& unit);
    // The limits are doubles. A present-day count of 100 ns ticks is about 6.4e17, beyond 2^53,
    // where neighbouring doubles lie 128 ticks apart, so a date held this way is exact only to
    // about 12.8 microseconds.
    std::vector<float> ComputeTimeTicks(int axis, double min, double max, const CanvasBox& area,
                                        std::vector<Core::Ptr<ITextLayout>>& pool);

    Core::Ptr<IGraphicsDevice> GraphicsDevice;
    Core::Ptr<IDeviceContext> DeviceContext;
    Core::Ptr<ICanvasRenderer> Renderer;
    std::int32_t CanvasWidth = 0;
    std::int32_t CanvasHeight = 0;
    std::int32_t TickBase = 10;
    std::int32_t TickSubdivisions = 10;
    float OuterMargin = 10.0f;
    float LabelMargin = 80.0f;
    float LaneWidth = 30.0f;
    float ReservedWidth = 130.0f;
    bool Direct3DPoints = true;
    bool ShowXLabels = true;
    bool ShowYLabels = true;
    bool ShowVerticalGrid = true;
    bool ShowHorizontalGrid = true;
    bool ShowXTitle = true;
    bool ShowYTitle = true;
    bool ShowBoundsCaption = false;
    bool ShowInformation = true;
    // The legend: one entry per visible series with its legend flag, top right in the plot area.
    bool ShowLegend = false;
    bool KeepAspect = true;
    DataBox Bounds{{0.0, 100.0}, {100.0, 200.0}};
    // Empty means no selection, which differs from a selected box of zero size.
    std::optional<DataBox> Selection;
    Core::Ptr<PlotMarkerStyleImpl> DefaultMarkerStyle;
    std::vector<MarkerSegment> Markers;
    // Counted styles keyed by number. ClearMarkers empties only Markers, so these entries stay.
    std::unordered_map<std::int32_t, Core::Ptr<PlotMarkerStyleImpl>> MarkerStyles;
    // The same tuple type that DrawPointsDirect3D takes. Its two integers share a type, so the
    // compiler won't notice them being swapped.
    std::vector<std::tuple<std::int32_t, std::int32_t, Core::Ptr<PlotSeriesImpl>>> DrawRanges;
    bool TimeAxisX = false;
    bool TimeAxisY = false;
    CanvasBox InformationBox = CanvasBox::Empty();
    bool LaneMode = false;
    std::string XUnit = "m";
    std::string YUnit = "m";
    std::vector<Core::Ptr<PlotSeriesImpl>> Series;

    // Resources.
    Core::Ptr<IFont> LabelFont;
    Core::Ptr<IFont> TitleFont;
    Core::Ptr<IFont> CaptionFont;
    Core::Ptr<ITextLayout> XTitle;
    Core::Ptr<ITextLayout> YTitle;
    Core::Ptr<ITextLayout> InformationLayout;
    Core::Ptr<ITextLayout> BoundsLayout;
    std::vector<Core::Ptr<ITextLayout>> XLabels;
    std::vector<Core::Ptr<ITextLayout>> YLabels;
    // One label pool for each lane, where XLabels and YLabels are a single pool per axis.
    std::vector<std::vector<Core::Ptr<ITextLayout>>> LaneLabels;
    std::vector<Core::Ptr<ITextLayout>> LaneCaptions;
    std::vector<Core::Ptr<ITextLayout>> LegendLabels;
    Core::Ptr<ISolidBrush> BackgroundBrush;
    Core::Ptr<ISolidBrush> TitleBrush;
    Core::Ptr<ISolidBrush> LabelBrush;
    Core::Ptr<ISolidBrush> LaneTickBrush;
    Core::Ptr<ISolidBrush> LaneCaptionBrush;
    Core::Ptr<ISolidBrush> SelectionBrush;
    Core::Ptr<ISolidBrush> ShadeBrush;
    Core::Ptr<IPen> FramePen;
    Core::Ptr<IPen> GridPen;
    Core::Ptr<IPen> LaneTickPen;
    Core::Ptr<IGeometryGroup> SelectionGroup;
    Core::Ptr<IRectangleGeometry> AreaGeometry;
    Core::Ptr<IRectangleGeometry> SelectionGeometry;
    Core::Ptr<IPathGeometry> SelectionShadePath;
    Core::Ptr<IPathGeometry> SelectionOutlinePath;
    Core::Ptr<IMatrix> TextMatrix;

    // The projection of the point pass, column-major as GLM builds it.
    std::array<float, 16> Projection{};
    // The braces fill it, like Projection, with zeros and not with an identity matrix. Until it
    // holds a real matrix, a product with it sends all points to the same place.
    std::array<float, 16> View{};
    void RefreshProjection();
    void PrepareDirect3D();
    void DrawPointsDirect3D(const std::tuple<std::int32_t, std::int32_t, Core::Ptr<PlotSeriesImpl>>& range);
    Constants BuildConstants(const PlotSeriesImpl& series) const;

    // The point pass; empty without a graphics device.
    Core::Ptr<IShader> PointVertexShader;
    Core::Ptr<IShader> PointGeometryShader;
    Core::Ptr<IShader> PointPixelShader;
    Core::Ptr<IInputLayout> PointInputLayout;
    Core::Ptr<IBuffer> PointVertexBuffer;
    // Zero goes with the empty PointVertexBuffer. The two describe one allocation, so they must
    // change together.
    std::size_t PointVertexCapacity = 0;
    Core::Ptr<IBuffer> ConstantBuffer;
    Core::Ptr<IBlendState> PointBlendState;
    Core::Ptr<IDepthStencilState> PointDepthStencilState;
    Core::Ptr<IRasterizerState> PointRasterizerState;

private:
    void ResetLabelPool(std::vector<Core::Ptr<ITextLayout>>& pool, std::int32_t count, int textAlignment,
                        int paragraphAlignment);
    std::int32_t LaneCount() const;
    // Borrowed pointers to series that the plot's list owns. Don't keep them past ClearSeries,
    // which lets go of the plot's references.
    std::vector<PlotSeriesImpl*> LaneSeries() const;
    DataBox SeriesBox(const PlotSeriesImpl& series) const;
    // Takes the box as an argument, so that one mapping can serve both the plot's bounds and a box
    // of a single series, such as SeriesBox returns.
    Geometry::Point2<float> Map(const Geometry::Point2<double>& point, const DataBox& box) const;
    void DrawAxes();
    void DrawRotatedText(ITextLayout* layout, const CanvasBox& box, float degrees, ISolidBrush* brush);
    void DrawSeries();
    void DrawPoints(PlotSeriesImpl& series);
    void DrawPolyline(PlotSeriesImpl& series);
    void BuildSeriesGeometry(PlotSeriesImpl& series);
    void DrawShape(PlotSeriesImpl& series);
    void DrawBars(PlotSeriesImpl& series, std::int32_t group, std::int32_t groups, bool first);
    void DrawPointLabels(PlotSeriesImpl& series, const CanvasBox& area, float width);
    void DrawSelection();
    void DrawMarkers();
    void DrawLegend();
};

} // namespace Graphics::Canvas::Plotting::impl
