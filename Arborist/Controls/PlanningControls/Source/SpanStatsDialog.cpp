// The span statistics dialog: a span's yearly figures, its restrictions with the areas inside
// them, and the way to the feature statistics of either vegetation class.

#include "PlanningWindow.h"
#include "RasterIdentification.h"
#include "SpanStatisticsRows.h"

#include <Arb/Controls/RasterDialogs.h>
#include <Arb/Controls/SpanStatistics.h>

#include <Core/StringFormat.h>
#include <Data/ColumnStatistics.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Logger.h>
#include <Platform/PerformanceScope.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/ThreadWorker.h>
#include <Platform/Threading/Threading.h>
#include <UI/Theme.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace Arb::Controls {

namespace impl {

namespace {

using Tarsel::Modules::Assessment::Risk::GetActivityText;
using Tarsel::Modules::Assessment::Risk::GetTotalCost;

const Geometry::Color4<float> White = Rgb(255, 255, 255);

// "+" before a positive increment.
const char* Sign(double value) { return value > 0 ? "+" : ""; }

// The format must take a string and then a double: 1.26 with "%s%.1f m" gives "+1.3 m". Zero, a
// loss or a NaN leaves the cell blank.
std::string Increment(double value, const char* format) {
    return value > 0 ? Core::StringFormat(format, "+", value) : std::string();
}

// The negated comparison blanks NaN as well as 0 and less. The bounds check matters while the
// areas are not computed yet: the vector is then shorter than the row count, and the cell stays
// empty.
std::string AreaText(const std::vector<double>& areas, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= areas.size() || !(areas[static_cast<std::size_t>(row)] > 0))
        return {};
    return Core::StringFormat("%.0f m²", areas[static_cast<std::size_t>(row)]);
}

// An attribute the shape lacks throws out of here, which is how SpanStatusItems can fail before a
// window exists.
bool Flag(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) {
    return shape.GetAttribute(name).ToVariant().ToBool();
}

// The function-local static is built on first use, so the setter and the dialog share one hook
// whatever the order of static initialisation. It starts empty, which the dialog tests before
// calling.
std::function<void(const SpanStatsProbe&)>& SpanStatsHook() {
    static std::function<void(const SpanStatsProbe&)> hook;
    return hook;
}

} // namespace

// Positions are the column numbers that YearCellText and YearCellStyle switch on, so inserting or
// moving an entry means renumbering the cases in both.
const std::vector<TableColumn>& YearColumns() {
    static const std::vector<TableColumn> columns = {
        {"🗓 Leto", 70},
        {"🔺 Višina", 70},
        {"📈 Prirastek", 70},
        {"⚡ Ogroža sistem", 70},
        {"⟈🌳⟉ Višina nad dovoljeno", 100},
        {"⟈⭡⟉", 50},
        {"📐 Površina", 70},
        {"⭡📐", 70},
        {"❐ Volumen", 80},
        {"⭡❐", 80},
        {"📜 Potrebno soglasje", 100},
        {"🔖 Predlog posega", 70},
        {"💶 Strošek posega", 70},
        {"⭡💶", 50},
        {"❗ Nujnost posega", 70},
    };
    return columns;
}

const std::vector<TableColumn>& RestrictionColumns() {
    static const std::vector<TableColumn> columns = {
        {"⛔ Omejitve", 500},
        {"🌳📐 Ogrožena površina (Visoka vegetacija)", 200},
        {"🌾📐 Ogrožena površina (Srednja vegetacija)", 200},
        {"📐 Površina znotraj razpetine", 200},
    };
    return columns;
}

// Three quarters of the heights lie at or below this quantile, so a few tall outliers do not set
// the figure for the year.
double CanopyHeight(const YearFeatures& record) { return Data::Statistics::Quantile(record.Chm.MaxHeight, 0.75); }
double RiskHeight(const YearFeatures& record) { return Data::Statistics::Quantile(record.Risk.MaxHeight, 0.75); }

// Quantiles and sums are recomputed from the record on each call. The warning sign in column 3 and
// the threatened background both test the unrounded risk height, so 0.04 shows the sign beside a
// cell reading "0.0 m".
std::string YearCellText(const YearFeatures& r, int column, bool needsConsent) {
    switch (column) {
    case 0: return std::to_string(r.Year);
    case 1: return Core::StringFormat("%.1f m", CanopyHeight(r));
    // A shrinking canopy is shown here, with the minus that the number format writes itself: 2.04
    // gives "+2.0 m" and -0.4 gives "-0.4 m". The later increment columns leave such values out.
    case 2: return Core::StringFormat("%s%.1f m", Sign(r.GrowthChmHeight), r.GrowthChmHeight);
    case 3: return RiskHeight(r) > 0 ? "⚠" : "";
    case 4: return Core::StringFormat("%.1f m", RiskHeight(r));
    case 5: return Increment(r.GrowthRiskHeight, "%s%.1f m");
    case 6: return Core::StringFormat("%.0f m²", Data::Statistics::Sum(r.Risk.Area));
    case 7: return Increment(r.GrowthRiskArea, "%s%.0f m²");
    case 8: return Core::StringFormat("%.0f m³", Data::Statistics::Sum(r.Risk.Volume));
    case 9: return Increment(r.GrowthRiskVolume, "%s%.0f m³");
    case 10: return needsConsent ? "📜" : "";
    case 11: return GetActivityText(r);
    case 12: return Core::StringFormat("%.0f €", GetTotalCost(r));
    case 13: return Increment(r.GrowthCost, "%s%.0f €");
    case 14: return "N";
    default: return {};
    }
}

std::optional<UI::ListViewItemStyle> YearCellStyle(const YearFeatures& record, int column) {
    if (column < 2)
        return std::nullopt;
    UI::ListViewItemStyle style;
    style.backgroundColor = White;
    if (column == 2) {
        style.textColor = Rgb(52, 157, 55);
        return style;
    }
    if (column == 3) {
        style.textColor = Rgb(248, 49, 47);
        return style;
    }
    // Columns 2 and 3 have returned by now and stay white even in a threatened row.
    if (RiskHeight(record) > 0)
        style.backgroundColor = Rgb(255, 195, 190);
    switch (column) {
    case 5:
    case 7:
    case 9:
    case 10:
    case 13: style.textColor = Rgb(60, 47, 105); break;
    case 11: style.textColor = Rgb(150, 49, 20); break;
    default: style.textColor = Rgb(0, 0, 0); break;
    }
    return style;
}

std::string RestrictionCellText(const SpanFeaturesImpl& features, int row, int column) {
    if (row < 0 || static_cast<std::size_t>(row) >= features.RestrictionShapes.size())
        return {};
    switch (column) {
    case 0: {
        const ZR::Spatial::Shape::ShapeObject& shape = features.RestrictionShapes[static_cast<std::size_t>(row)];
        // The label comes through IShapeObject2, which a shape need not implement. An empty
        // handle, a failed cast, a failed call or a missing text all end in an empty cell.
        auto* object = dynamic_cast<ZR::Interfaces::IShapeObject2*>(shape.GetInterface().GetRaw());
        Core::Ptr<Data::Interfaces::IString> text;
        if (object == nullptr || !object->GetLabelText(text.GetAddressOf(), nullptr) || !text)
            return std::string();
        const char* utf8 = text->GetUtf8();
        return utf8 != nullptr ? std::string(utf8) : std::string();
    }
    case 1: return AreaText(features.RestrictionHighVegAreas, row);
    case 2: return AreaText(features.RestrictionMidVegAreas, row);
    case 3: return AreaText(features.RestrictionCorridorAreas, row);
    default: return {};
    }
}

int RestrictionGroupOf(const SpanFeaturesImpl& features, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= features.RestrictionShapes.size())
        return -1;
    const ZR::Spatial::Shape::ShapeObject& shape = features.RestrictionShapes[static_cast<std::size_t>(row)];
    // Owner and layers are compared by address, so two layers with the same name stay apart. The
    // first match wins when a layer is listed twice, the same position that the dialog's group map
    // keeps.
    ZR::Interfaces::IShapeLayer* owner = shape.IsEmpty() ? nullptr : shape->GetShapeLayer();
    for (std::size_t i = 0; i < features.RestrictionLayers.size(); ++i)
        if (!features.RestrictionLayers[i].IsEmpty() && features.RestrictionLayers[i].GetInterface().GetRaw() == owner)
            return static_cast<int>(i);
    return -1;
}

double FirstPartLength(const ZR::Spatial::Shape::ShapeObject& shape) {
    if (shape.IsEmpty() || shape.CountParts() == 0)
        return 0.0;
    const Geometry::Point3<double>* points = shape->GetPartPointsConst(0);
    const std::uint64_t count = shape->CountPartPoints(0);
    double length = 0.0;
    // Plan length only, heights are ignored: (0,0), (3,4), (3,10) gives 5 + 6 = 11. Starting at 1
    // makes a part with no or one point come out as 0, and a null point array never enters the
    // loop.
    for (std::uint64_t i = 1; points != nullptr && i < count; ++i)
        length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    return length;
}

std::vector<StatusItem> SpanStatusItems(const SpanFeaturesImpl& features) {
    const ZR::Spatial::Shape::ShapeObject& span = features.Span;
    // The symbols are joined in this fixed order, so a span with high vegetation risk and
    // restrictions gives "🌳⛔" and one without any flag an empty text.
    std::string flags;
    if (Flag(span, "HasHighVegRisk"))
        flags += "🌳";
    if (Flag(span, "HasMidVegRisk"))
        flags += "🌾";
    if (Flag(span, "HasRestrictions"))
        flags += "⛔";
    if (Flag(span, "SolveOwnership"))
        flags += "📖";
    // The names are keys: the dialog picks the background, hides the item and rewrites its text
    // through "restrictionStatus", so renaming it here means changing those places too.
    return {
        {"route", "⚡ " + features.Powerline.GetAttribute("Name").ToVariant().ToString(), 300},
        {"span", "⊺ " + span.GetAttribute("SpanName").ToVariant().ToString(), 200},
        {"spanStats", Core::StringFormat("📏 %.0f", FirstPartLength(span)), 70},
        {"restrictions", "Št. omejitev: " + std::to_string(features.RestrictionShapes.size()), 70},
        {"status", flags, 70},
        {"restrictionStatus", ComputingText, 300},
    };
}

void SetSpanStatsHook(std::function<void(const SpanStatsProbe&)> hook) { SpanStatsHook() = std::move(hook); }

} // namespace impl

// Builds the window and its tables, posts the area computation to the worker and then blocks in
// RunModal until the dialog closes. The lists get their cell texts from providers that read the
// features when asked, so the worker's results appear without refilling the rows. Posted jobs
// capture their data by value or by counted pointer, because the locals here may be gone when the
// worker finishes.
void ShowSpanStatsDialog(Core::Ptr<Tarsel::IModuleInstance>, UI::Control parent,
                         Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                         Tarsel::Modules::Assessment::Risk::SpanFeatures features) {
    using namespace impl;
    SpanFeaturesImpl& span = features.Get();
    // The status texts first: a span without one of their attributes fails before any window.
    const std::vector<StatusItem> statusItems = SpanStatusItems(span);
    // High vegetation first, then medium; row numbers index this pooled order. Each record carries
    // its own class, so the grouping does not depend on where one part ends.
    std::vector<YearFeatures> years = span.HighVegYears;
    years.insert(years.end(), span.MidVegYears.begin(), span.MidVegYears.end());
    const bool needsConsent = span.NearWatercourse || span.InNaturalValue;
    std::map<const ZR::Interfaces::IShapeLayer*, int> layerGroups;
    // Keyed by layer, and emplace ignores a key it already has: a layer listed at positions 0 and
    // 2 gets one group, number 0, which is what RestrictionGroupOf returns for its shapes.
    for (std::size_t i = 0; i < span.RestrictionLayers.size(); ++i)
        layerGroups.emplace(span.RestrictionLayers[i].GetInterface().GetRaw(), static_cast<int>(i));

    const Geometry::Color4<float> textColour = UI::IsDarkMode()
                                                   ? ZR::UI::Components::ColorFromHex("#A997BB")
                                                   : Geometry::Color4<float>{0.0627f, 0.0627f, 0.0627f, 1.0f};
    const Geometry::Color4<float> statusBackground = ZR::UI::Components::ColorFromHex("#D4DFD5");
    const Geometry::Color4<float> computingBackground = ZR::UI::Components::ColorFromHex("#CBB458");

    // Static, so the window class is created for the first dialog and reused by later ones;
    // Windows refuses to register the same class name twice in a module.
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = CreateDialogClass(u"SpanStatsDialog");
    PlanningWindow window = CreatePlanningWindow(windowClass, parent, u"Ocena ogroženosti", 1200, 800);
    window.Root->SetMargins(0, 0, 0, 0);
    UI::impl::WindowImpl* frame = window.Window.operator->();

    auto yearTable = std::make_shared<class UI::ListView>(CreateReportList(window));
    (*yearTable)->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    (*yearTable)->AddStyle(LVS_SINGLESEL);
    for (const TableColumn& column : YearColumns())
        (*yearTable)->AddColumn(column.Header, column.Width);
    (*yearTable)->AddGroup(HighVegetationGroup, Tarsel::Modules::Assessment::Risk::HighVegetationClass);
    (*yearTable)->AddGroup(MediumVegetationGroup, Tarsel::Modules::Assessment::Risk::MediumVegetationClass);

    // Hidden until the areas inside the restrictions are known.
    auto restrictionTable = std::make_shared<class UI::ListView>(CreateReportList(window));
    (*restrictionTable)->SetExtendedStyle(LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    (*restrictionTable)->AddStyle(LVS_SINGLESEL);
    (*restrictionTable)->RemoveStyle(WS_VISIBLE);
    for (const TableColumn& column : RestrictionColumns())
        (*restrictionTable)->AddColumn(column.Header, column.Width);
    // The position serves as the group number and must agree with RestrictionGroupOf. The
    // const_cast is there because GetName is not a const method; a null layer or name gives a
    // heading with the symbol alone.
    for (const auto& [layer, position] : layerGroups) {
        const char* name = layer != nullptr ? const_cast<ZR::Interfaces::IShapeLayer*>(layer)->GetName() : nullptr;
        (*restrictionTable)->AddGroupEx("📜 " + std::string(name != nullptr ? name : ""), position, true);
    }

    const ZR::UI::Components::StatusBarD2D statusBar(frame->NextControlId(), frame, infrastructure, device);
    statusBar.SetBackgroundColor(PackedRgb(statusBackground));
    for (const StatusItem& item : statusItems)
        statusBar.AddItem(item.Name, item.Text, item.Width, textColour,
                          item.Name == "restrictionStatus" ? computingBackground : statusBackground);

    std::vector<UI::HwndControl> buttons;
    const int highId = frame->NextControlId();
    const UI::HwndControl highButton = AddButton(window, buttons, "🌳📊", highId);
    const int mediumId = frame->NextControlId();
    const UI::HwndControl mediumButton = AddButton(window, buttons, "🌾📊", mediumId);

    UI::StackLayout buttonColumn(UI::Vertical);
    buttonColumn->SetMargins(0, 0, 0, 0);
    buttonColumn->AddWindowSized(highButton.GetHandle(), UI::Scaled, 23);
    buttonColumn->AddWindowSized(mediumButton.GetHandle(), UI::Scaled, 23);
    UI::StackLayout upper(UI::Horizontal);
    upper->SetMargins(0, 0, 0, 0);
    upper->AddLayoutSized(buttonColumn, UI::Scaled, 46);
    upper->AddWindow(yearTable->GetHandle());
    window.Root->AddLayout(upper);
    window.Root->AddWindowSized(restrictionTable->GetHandle(), UI::Fraction, 0.4);
    window.Root->AddWindowSized(statusBar.GetControl()->GetHandle(), UI::Scaled, 50);

    // Takes over years, which must not be read after this. The shared vector lives as long as a
    // provider that captured it, and being const it cannot change under the rows.
    auto rows = std::make_shared<const std::vector<YearFeatures>>(std::move(years));
    (*yearTable)->SetItemTextProvider([rows, needsConsent](int column, const std::string&, int row) {
        if (row < 0 || static_cast<std::size_t>(row) >= rows->size())
            return std::optional<std::string>();
        return std::optional<std::string>(YearCellText((*rows)[static_cast<std::size_t>(row)], column, needsConsent));
    });
    (*yearTable)->SetItemStyleProvider([rows](int column, const std::string&, int row) {
        if (row < 0 || static_cast<std::size_t>(row) >= rows->size())
            return std::optional<UI::ListViewItemStyle>();
        return YearCellStyle((*rows)[static_cast<std::size_t>(row)], column);
    });
    SetRows(*yearTable, static_cast<int>(rows->size()),
            [rows](int row) { return (*rows)[static_cast<std::size_t>(row)].VegetationType; });

    // A counted reference to the object that span refers to. The providers, button handlers and
    // worker job capture this one, since a plain reference would not keep the features alive.
    const Core::Ptr<SpanFeaturesImpl> held = features.GetInterface();
    (*restrictionTable)->SetItemTextProvider([held](int column, const std::string&, int row) {
        return std::optional<std::string>(RestrictionCellText(*held, row, column));
    });
    SetRows(*restrictionTable, static_cast<int>(span.RestrictionShapes.size()),
            [held](int row) { return RestrictionGroupOf(*held, row); });

    window->AddMessageHandler(WM_DPICHANGED, [statusBar](HWND hwnd, WPARAM, LPARAM, LRESULT&) {
        return OnDialogDpiChanged(statusBar, hwnd);
    });
    window->AddCommandHandler(highId, [held, infrastructure, device] {
        ShowFeatureStatistics("Visoka vegetacija", held->HighVegYears, infrastructure, device);
    });
    window->AddCommandHandler(mediumId, [held, infrastructure, device] {
        ShowFeatureStatistics("Srednja vegetacija", held->MidVegYears, infrastructure, device);
    });

    // The areas are computed on the planning worker; the completion runs on this thread. The
    // job and its completion hold what they touch, so either may outlive the dialog.
    const auto closed = std::make_shared<std::atomic<bool>>(false);
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    const Core::Ptr<UI::impl::WindowImpl> keptWindow = window.Window;
    const UI::StackLayout root = window.Root;
    // An empty failure text means success. The window, table, bar and layouts are captured by
    // value, so they still exist if this runs late, and it leaves early once the dialog has
    // closed.
    const auto completion = [closed, keptWindow, restrictionTable, statusBar, root, upper,
                             buttonColumn](const std::string& failure) {
        if (closed->load())
            return;
        if (failure.empty()) {
            (*restrictionTable)->AddStyle(WS_VISIBLE);
            statusBar.SetItemVisible("restrictionStatus", false);
        } else {
            statusBar.SetItemText("restrictionStatus", "⛔ " + failure);
        }
        root->Update();
        // The dialog paints over its children (no WS_CLIPCHILDREN): the newly shown table is
        // drawn first, then the bar over it.
        UpdateWindow(keptWindow->GetHandle());
        statusBar.Render();
    };
    // The bar draws once the window shows, inside the modal loop's wait, over the dialog's
    // first paint.
    dispatcher->PostVoid([closed, keptWindow, statusBar] {
        if (closed->load())
            return;
        UpdateWindow(keptWindow->GetHandle());
        statusBar.Render();
    });
    // Runs off the dialog's thread, so the job makes no window calls: it computes on the held
    // features and sends the outcome back through the dispatcher.
    Platform::Threading::GetThreadWorker("Planning background worker")
        ->PostVoid([held, dispatcher, closed, completion, yearTable] {
            std::string failure;
            {
                const Platform::Logger::PerformanceScope scope(
                    "ComputeRestrictionStats", "Arb::Controls::ShowSpanStatsDialog::<lambda_9>::operator ()", __FILE__,
                    1376);
                try {
                    Tarsel::Modules::Assessment::Risk::ComputeRestrictionAreas(
                        Tarsel::Modules::Assessment::Risk::SpanFeatures(held));
                } catch (const std::exception& error) {
                    // Carried as text to the dialog's thread, where the status bar shows it. An
                    // empty what() would read as success in the completion, hence the substitute
                    // below.
                    failure = error.what();
                    if (failure.empty())
                        failure = "Restriction areas could not be computed";
                    Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Controls::ShowSpanStatsDialog", __FILE__,
                                          __LINE__, failure.c_str());
                }
            }
            // Saves posting to a dialog that is gone. The completion tests the flag again, since
            // the dialog can close between the post and the call.
            if (closed->load())
                return;
            dispatcher->PostVoid([completion, failure] { completion(failure); });
        });

    // Comes after the handlers and jobs are in place, so the hook sees the finished dialog, though
    // the areas may still be computing. The table pointers in the probe are borrowed, not owned.
    if (const auto& hook = SpanStatsHook()) {
        SpanStatsProbe probe;
        probe.Dialog = frame->GetHandle();
        probe.Years = yearTable.get();
        probe.Restrictions = restrictionTable.get();
        probe.StatusBar = statusBar;
        probe.HighButton = highButton.GetHandle();
        probe.MediumButton = mediumButton.GetHandle();
        hook(probe);
    }
    RunModal(window, true);
    // Set only after the modal loop returns: from here a pending draw or completion does nothing.
    // The computation itself is not cancelled and may run on, holding the features it works on.
    closed->store(true);
}

} // namespace Arb::Controls
