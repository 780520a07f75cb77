// The raster identification dialog: the predicted heights and the growth at one map point.

#include "RasterIdentification.h"
#include "PlanningWindow.h"

#include <Arb/Controls/RasterDialogs.h>

#include <ZR/UI/Components/CanvasControls.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/Products/RasterProduct.h>
#include <UI/Theme.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace Arb::Controls {

namespace {

// Maps a component to 0..255, cutting off the fraction: 0.5 gives 127.5 and so 127. The negated
// test also catches NaN, which compares false with everything; converting NaN or an out-of-range
// float to an integer would be undefined.
std::uint8_t ColorByte(float component) {
    const float scaled = component * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

} // namespace

namespace impl {

namespace {

using Point = Geometry::Point2<double>;

// Has no catch, so a failing conversion reaches the caller instead of becoming an empty text.
std::string TextOf(const Data::Variant& value) {
    return static_cast<int>(value.GetType()) <= static_cast<int>(Data::Structures::ValueType::Null) ? std::string()
                                                                                                    : value.ToString();
}

} // namespace

// Picks one product's values out of the mixed layer and returns them by rising date. The chart
// helpers and ComputeGrowth depend on that order: they take front() as the earliest value, back()
// as the latest and neighbours as successive dates.
std::vector<IdentifiedValue> ProductValues(const ZR::Spatial::Shape::ShapeLayer& layer, const std::string& name) {
    std::vector<IdentifiedValue> values;
    if (layer.IsEmpty())
        return values;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const ZR::Spatial::Shape::ShapeObject shape(layer->GetShapeObjectAt(i));
        if (shape.IsEmpty())
            continue;
        // The name is compared exactly and before the other attributes are read, so a shape of
        // another product may lack a value or a date without harm.
        if (TextOf(shape.GetAttributeValue(LayerNameAttribute, Data::Variant())) != name)
            continue;
        IdentifiedValue value;
        value.Value = shape.GetAttributeValue(ValueAttribute, Data::Variant()).ToDouble();
        const Data::Variant date = shape.GetAttributeValue(DateAttribute, Data::Variant());
        Data::Interfaces::IDateTime* dateTime = date.GetDateTime();
        // The date is read before the value is tested, so a matching shape without a date throws
        // even if its value is NaN. The log entry below needs the year.
        if (dateTime == nullptr)
            throw std::runtime_error(std::string("The attribute \"") + DateAttribute + "\" holds no date");
        value.Ticks = dateTime->GetTicks();
        value.Year = dateTime->GetYear();
        // A NaN is dropped here, so it reaches neither the plotted points nor the differences in
        // ComputeGrowth. The years on both sides of the gap then become neighbours.
        if (std::isnan(value.Value)) {
            Platform::Logger::Log(
                Platform::Logger::LevelWarn, "Arb::Controls::ShowRasterIdentificationDialog",
                "RasterIdentification.cpp", __LINE__,
                Core::StringFormat("No value of %s in %d at the point", name.c_str(), value.Year).c_str());
            continue;
        }
        value.Map = TextOf(shape.GetAttributeValue(MapAttribute, Data::Variant()));
        values.push_back(std::move(value));
    }
    // Sorts by ticks, not by year, so several values within one year keep their order in time.
    // Equal ticks stay in layer order.
    std::stable_sort(values.begin(), values.end(),
                     [](const IdentifiedValue& a, const IdentifiedValue& b) { return a.Ticks < b.Ticks; });
    return values;
}

// Uses the whole year as x, so two values of one year stand above each other.
std::vector<Point> LinePoints(const std::vector<IdentifiedValue>& values) {
    std::vector<Point> points;
    points.reserve(values.size());
    for (const IdentifiedValue& value : values)
        points.push_back({static_cast<double>(value.Year), value.Value});
    return points;
}

// Closes the line down to the base line to make a polygon. Values of 4.0 in 2023 and 4.6 in 2024
// give (2023, 0), (2023, 4.0), (2024, 4.6), (2024, 0). The empty case must leave early because
// front() and back() need an element.
std::vector<Point> AreaPoints(const std::vector<IdentifiedValue>& values) {
    if (values.empty())
        return {};
    std::vector<Point> points{{static_cast<double>(values.front().Year), 0.0}};
    for (const Point& point : LinePoints(values))
        points.push_back(point);
    points.push_back({static_cast<double>(values.back().Year), 0.0});
    return points;
}

// Draws the earliest value as a level line; later values do not move it. The ends at x 0 and 3000
// lie far outside the years shown, so the line crosses the whole chart.
std::vector<Point> LevelPoints(const std::vector<IdentifiedValue>& values) {
    if (values.empty())
        return {};
    return {{0.0, values.front().Value}, {3000.0, values.front().Value}};
}

// Gives 21 labelled points, ten years either side of the current one: 2025 yields 2015 to 2035.
std::vector<std::pair<Point, std::string>> YearLabels(std::int32_t currentYear) {
    std::vector<std::pair<Point, std::string>> labels;
    for (std::int32_t year = currentYear - 10; year <= currentYear + 10; ++year)
        labels.emplace_back(Point{static_cast<double>(year), 1.0},
                            Core::StringFormat("%.0f", static_cast<double>(year)));
    return labels;
}

// Turns successive heights in metres into bars of growth in centimetres. Values of 4.00 in 2023
// and 4.35 in 2024 give one bar at x = 1 with height 35, labelled with both years. The difference
// may be negative, and it is not divided by the years between the two dates.
GrowthBars ComputeGrowth(const std::vector<IdentifiedValue>& high, const std::vector<IdentifiedValue>& medium) {
    // One value gives no difference, so the medium product steps in when the high one has fewer
    // than two. If medium is short as well, there are no bars and the name is "Brez".
    const std::vector<IdentifiedValue>& taken = high.size() < 2 ? medium : high;
    GrowthBars growth;
    // Counts the values, not the bars. Three values give bars at x = 1 and 2, and the dialog ends
    // the axis at 3, one step past the last bar.
    growth.Count = taken.size();
    growth.Name = taken.size() > 1 ? taken.front().Map : std::string("Brez");
    for (std::size_t j = 1; j < taken.size(); ++j) {
        growth.Bars.emplace_back(Point{static_cast<double>(j), (taken[j].Value - taken[j - 1].Value) * 100.0},
                                 std::to_string(taken[j - 1].Year) + " 🡆 " + std::to_string(taken[j].Year));
    }
    return growth;
}

// Packs red into the highest of the three bytes and drops alpha: (1, 0.5, 0) becomes 0xFF7F00.
// This is the reverse of the byte order in a Windows COLORREF.
std::uint32_t PackedRgb(const Geometry::Color4<float>& color) {
    return (static_cast<std::uint32_t>(ColorByte(color.r)) << 16) |
           (static_cast<std::uint32_t>(ColorByte(color.g)) << 8) | ColorByte(color.b);
}

// Label "2024", value 4.351 and unit "m" give "2024: 4.35 m".
std::string ReadOut(const std::string& label, double value, const std::string& unit) {
    return label + Core::StringFormat(": %.2f ", value) + unit;
}

// Serves both charts. Inside the plot area it marks the nearest point and writes its value;
// outside it clears marker and text.
bool OnPlotMouseMove(const ZR::UI::Components::PlotControl& control, int x, int y, bool cursorReadOut) {
    // Mouse messages count device pixels while the plot is asked in units of 96 DPI: x = 150 at
    // 144 DPI becomes 100. The lower bound of 1 prevents a division by zero.
    const int dpi = std::max(1, control->GetDpi());
    const float px = static_cast<float>(x) * 96.0f / static_cast<float>(dpi);
    const float py = static_cast<float>(y) * 96.0f / static_cast<float>(dpi);
    auto& plot = *control->GetPlot();
    if (plot.IsInPlotArea(px, py)) {
        const Point cursor = plot.ScreenToData(px, py);
        const auto found = plot.FindNearestPoint(cursor.x, cursor.y, 0.5, 10.0);
        plot.ClearMarkers();
        const std::string& unit = plot.GetUnit(1);
        if (found) {
            const Point point = found->second;
            const std::vector<Core::Ptr<Graphics::Canvas::Plotting::impl::PlotSeriesImpl>> all = plot.GetSeries();
            // Without a label the x value is shown as a whole number. Labels are looked up on the
            // first series only, which in the growth chart holds the bars and their year pairs.
            std::string label = std::to_string(static_cast<long long>(point.x));
            if (!all.empty() && all.front()->HasPointLabel(point))
                label = all.front()->GetPointLabel(point);
            plot.SetInformationText(ReadOut(label, point.y, unit));
            plot.AddMarker({point, point});
        } else if (cursorReadOut) {
            plot.SetInformationText(ReadOut(std::to_string(static_cast<long long>(cursor.x)), cursor.y, unit));
        }
    } else {
        plot.ClearMarkers();
        plot.ClearInformationText();
    }
    // Repaints on every move, so a marker that was just cleared also disappears. FALSE leaves the
    // background unerased.
    InvalidateRect(control->GetHandle(), nullptr, FALSE);
    return false;
}

std::function<void(const RasterIdentificationProbe&)>& Hook() {
    static std::function<void(const RasterIdentificationProbe&)> hook;
    return hook;
}

void SetRasterIdentificationHook(std::function<void(const RasterIdentificationProbe&)> hook) {
    Hook() = std::move(hook);
}

namespace {
std::optional<std::int32_t>& FixedYear() {
    static std::optional<std::int32_t> year;
    return year;
}
} // namespace

// Passing an empty optional hands the choice back to the clock.
void SetIdentificationYear(std::optional<std::int32_t> year) { FixedYear() = year; }

std::int32_t IdentificationYear() {
    return FixedYear() ? *FixedYear() : static_cast<std::int32_t>(Data::DateTime::Now()->GetYear());
}

} // namespace impl

namespace {

using Point = Geometry::Point2<double>;
using PlotControl = ZR::UI::Components::PlotControl;
using Series = Core::Ptr<Graphics::Canvas::Plotting::impl::PlotSeriesImpl>;

// Only builds and colours the series. The caller still has to add the points and pass it to the
// plot's AddSeries.
Series CreateSeries(const PlotControl& control, std::int32_t kind, const std::string& colour1,
                    const std::string& colour2, const std::string& name) {
    Series series = Core::MakeObject<Graphics::Canvas::Plotting::impl::PlotSeriesImpl>(
        control->GetCanvasRenderer().Get(), name, Geometry::Color4<float>{0.8f, 0.2f, 0.05f, 1.0f}, "");
    series->SetKind(kind);
    series->SetFillColor(ZR::UI::Components::ColorFromHex(colour1));
    series->SetBorderColor(ZR::UI::Components::ColorFromHex(colour2));
    series->SetPointSize(5.0f);
    return series;
}

void ConfigurePlot(const PlotControl& control, const std::string& yTitle, const std::string& yUnit) {
    auto& plot = *control->GetPlot();
    plot.SetAxisTitles("", yTitle);
    plot.SetUnits("", yUnit);
    plot.SetShowBounds(false);
    plot.SetGridLines(false, plot.ShowHorizontalGrid);
    plot.SetDirect3DPoints(false);
}

} // namespace

std::string ColorToText(const Geometry::Color4<float>& color, bool withAlpha, bool upperCase) {
    // Alpha goes last: (1, 0.5, 0, 1) with alpha in lower case gives "#ff7f00ff". That longest
    // form needs 10 bytes with its terminator, so the buffer of 16 holds every result.
    const unsigned r = ColorByte(color.r), g = ColorByte(color.g), b = ColorByte(color.b), a = ColorByte(color.a);
    char text[16];
    if (withAlpha)
        std::snprintf(text, sizeof text, upperCase ? "#%02X%02X%02X%02X" : "#%02x%02x%02x%02x", r, g, b, a);
    else
        std::snprintf(text, sizeof text, upperCase ? "#%02X%02X%02X" : "#%02x%02x%02x", r, g, b);
    return text;
}

bool OnDialogDpiChanged(const ZR::UI::Components::StatusBarD2D& statusBar, HWND) {
    statusBar.UpdateDpi();
    return false;
}

// Reads all values from the layer first, then builds the window, the two charts and the status
// bar, and blocks in the modal loop until the user closes it.
void ShowRasterIdentificationDialog(Core::Ptr<Tarsel::IModuleInstance> moduleInstance, UI::Control parent,
                                    Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                                    ZR::Spatial::Shape::ShapeLayer features, const Geometry::Point2<double>& point,
                                    const Geometry::Color4<float>& color) {
    if (features.IsEmpty() || features->GetShapeObjectCount() == 0) {
        MessageBoxW(parent.GetHandle(), u"V sistemu ni podatkov za izbrano lokacijo!", u"Napaka", MB_ICONERROR);
        return;
    }
    namespace Products = Tarsel::Products;
    // The names are taken from the product definitions, since ProductValues finds a shape only if
    // its layer name matches exactly.
    const std::string highName =
        Products::CreateVegetationPredictionProduct(moduleInstance, Products::Type::HighVeg).name;
    const std::string mediumName =
        Products::CreateVegetationPredictionProduct(moduleInstance, Products::Type::MidVeg).name;
    const std::string allowedName = Products::CreateAllowedVegetationHeightProduct(moduleInstance).name;
    // ProductValues can throw. Running it before the window is created means bad data leaves no
    // half-built dialog behind.
    const std::vector<impl::IdentifiedValue> high = impl::ProductValues(features, highName);
    const std::vector<impl::IdentifiedValue> medium = impl::ProductValues(features, mediumName);
    const std::vector<impl::IdentifiedValue> allowed = impl::ProductValues(features, allowedName);
    // Read once and reused for the labels and the bounds, so both agree even if the year turns
    // meanwhile.
    const std::int32_t currentYear = impl::IdentificationYear();
    const impl::GrowthBars growth = impl::ComputeGrowth(high, medium);

    Geometry::Color4<float> textColour{0.0627f, 0.0627f, 0.0627f, 1.0f};
    Geometry::Color4<float> background = color;
    // In dark mode the given colour becomes the text colour and the near-black becomes the
    // background.
    if (UI::IsDarkMode())
        std::swap(textColour, background);

    // The static creates the class on the first call, and later dialogs reuse it.
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass =
        impl::CreateDialogClass(u"RasterIdentificationDialog");
    impl::PlanningWindow window = impl::CreatePlanningWindow(windowClass, parent, u"Napoved rasti", 800, 800);
    // Replaces the margins of 5 that CreatePlanningWindow sets, so the charts reach the window's
    // edges.
    window.Root->SetMargins(0, 0, 0, 0);
    UI::impl::WindowImpl* frame = window.Window.operator->();
    const Graphics::DeviceContext context = device.GetImmediateDeviceContext();

    const PlotControl prediction = ZR::UI::Components::CreatePlotControl(frame, infrastructure, device, context);
    ConfigurePlot(prediction, "Višina (m)", "m");
    const PlotControl growthPlot = ZR::UI::Components::CreatePlotControl(frame, infrastructure, device, context);
    ConfigurePlot(growthPlot, "Višina (cm)", "cm");
    // Inverts the control's initial setting instead of assigning one, so the two charts react
    // differently to the wheel whatever that setting is.
    growthPlot->WheelZoomsY = !growthPlot->WheelZoomsY;

    using namespace Graphics::Canvas::Plotting::impl;
    auto& predictionPlot = *prediction->GetPlot();
    // Both colours are zero in every channel, alpha included, so the bars are invisible. The
    // series is there to carry the year labels.
    const Series years = CreateSeries(prediction, PlotSeriesBars, "#00000000", "#00000000", "");
    for (const auto& [at, label] : impl::YearLabels(currentYear)) {
        years->AddPoints({at});
        years->SetPointLabel(at, label);
    }
    predictionPlot.AddSeries(years.GetRaw());
    const auto add = [&](const std::vector<impl::IdentifiedValue>& values, std::int32_t kind, const char* colour1,
                         const char* colour2, const std::vector<Point>& points) {
        // A product without values is left out of the chart; values.front() below would be
        // undefined for it.
        if (values.empty())
            return;
        const Series series = CreateSeries(prediction, kind, colour1, colour2, values.front().Map);
        series->AddPoints(points);
        predictionPlot.AddSeries(series.GetRaw());
    };
    // Each product goes in twice: as an area or level line, and as points at its real years and
    // heights. Both come from the same sorted values.
    add(high, PlotSeriesPolygon, "#4C7B4C", "#2C482C", impl::AreaPoints(high));
    add(medium, PlotSeriesPolygon, "#71BA71", "#71BA71", impl::AreaPoints(medium));
    add(allowed, PlotSeriesPolyline, "#CC3333", "#CC3333", impl::LevelPoints(allowed));
    add(medium, PlotSeriesPoints, "#71BA71", "#000000", impl::LinePoints(medium));
    add(high, PlotSeriesPoints, "#4C7B4C", "#000000", impl::LinePoints(high));
    add(allowed, PlotSeriesPoints, "#CC3333", "#FF1500", impl::LinePoints(allowed));
    // Shows ten years with the current one in the middle: 2025 gives 2020 to 2030. The labels
    // reach five years further on each side.
    predictionPlot.SetBounds(
        {{static_cast<double>(currentYear - 5), 0.0}, {static_cast<double>(currentYear + 5), 100.0}});
    predictionPlot.UpdatePointBuffer();

    auto& growthValues = *growthPlot->GetPlot();
    // CreateSeries takes colours as text, so the given colour is written out with its alpha and
    // parsed again.
    const Series bars =
        CreateSeries(growthPlot, PlotSeriesBars, ColorToText(color, true, false), "#000000", growth.Name);
    for (const auto& [at, label] : growth.Bars) {
        bars->AddPoints({at});
        bars->SetPointLabel(at, label);
    }
    growthValues.AddSeries(bars.GetRaw());
    growthValues.SetBounds({{0.0, 0.0}, {static_cast<double>(growth.Count), 100.0}});
    growthValues.UpdatePointBuffer();

    const ZR::UI::Components::StatusBarD2D statusBar(frame->NextControlId(), frame, infrastructure, device);
    statusBar.AddItem("coordinatesIcon", "📍", 10, textColour, background);
    statusBar.AddItem("coordinates", "CX", 70, textColour, background);
    // The status bar takes a packed number here but float colours for its items. Alpha is lost,
    // and 0.0627 becomes byte 15, so the near-black is 0x0F0F0F.
    statusBar.SetBackgroundColor(impl::PackedRgb(background));
    statusBar.SetItemText("coordinates", Core::StringFormat("%.2f m\n%.2f m", point.x, point.y));

    const UI::Control self = window.AsControl();
    const UI::HwndControl predictionLabel = UI::CreateStatic("Napovedi rasti vegetacije", self, SS_CENTER, false);
    const UI::HwndControl growthLabel = UI::CreateStatic("Prirastek vegetacije po letih", self, SS_CENTER, false);
    // The order of these calls is the order from top to bottom: each chart under its caption, the
    // status bar last.
    window.Root->AddWindowSized(predictionLabel.GetHandle(), UI::Scaled, 20);
    window.Root->AddWindowSized(prediction->GetHandle(), UI::Fraction, 0.5);
    window.Root->AddWindowSized(growthLabel.GetHandle(), UI::Scaled, 20);
    window.Root->AddWindow(growthPlot->GetHandle());
    window.Root->AddWindowSized(statusBar.GetControl()->GetHandle(), UI::Scaled, 40);

    window->AddMessageHandler(WM_DPICHANGED, [statusBar](HWND hwnd, WPARAM, LPARAM, LRESULT&) {
        return OnDialogDpiChanged(statusBar, hwnd);
    });
    // The handler belongs to the control it uses, so it captures a raw pointer and wraps it only
    // for the call. A counted reference in the capture would tie the control to itself.
    prediction->AddMessageHandler(WM_MOUSEMOVE, [control = prediction.GetRaw()](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        // The cast to short keeps the sign: a low word of 0xFFFB is -5, not 65531. Such
        // coordinates occur left of or above the client area while the mouse is captured.
        return impl::OnPlotMouseMove(PlotControl(control), static_cast<short>(LOWORD(lParam)),
                                     static_cast<short>(HIWORD(lParam)), true);
    });
    growthPlot->AddMessageHandler(WM_MOUSEMOVE, [control = growthPlot.GetRaw()](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        return impl::OnPlotMouseMove(PlotControl(control), static_cast<short>(LOWORD(lParam)),
                                     static_cast<short>(HIWORD(lParam)), false);
    });
    window->AddMessageHandler(WM_CLOSE, [](HWND hwnd, WPARAM, LPARAM, LRESULT&) {
        // Undoes the owner link set by CreatePlanningWindow as soon as closing starts.
        SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, 0);
        return false;
    });

    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    // The posted work holds a raw window pointer and might run after the dialog has gone. The flag
    // is shared by copy, so it can still be read then; it is cleared once the modal loop ends.
    const auto alive = std::make_shared<bool>(true);
    dispatcher->PostVoid([alive, frame, statusBar] {
        if (!*alive)
            return;
        UpdateWindow(frame->GetHandle());
        statusBar.Render();
    });
    // Runs before the window is shown, unlike the modal hook, which RunModal calls after showing
    // it.
    if (impl::Hook())
        impl::Hook()({frame->GetHandle(), prediction, growthPlot, statusBar});
    impl::RunModal(window, true);
    *alive = false;
}

} // namespace Arb::Controls
