#pragma once

// The coverage window's pieces that need no window: the all-routes computation on a thread of
// its own and the route list's search and groups.

#include <Arb/Controls/RouteCoverage.h>

#include <Core/Ptr.h>
#include <Outside/User/User.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Arb::Controls::impl {

// What the background computation delivers: the result, or the text of the error it ended with.
struct CoverageDelivery {
    bool Failed = false;
    CoverageResult Result;
    std::string Error;
};

// The all-routes computation of an open window. Start copies both layers on the calling
// (user-interface) thread, so that the thread never reads the layers that the window's
// renderers and per-route computations read, and runs the computation on a detached thread;
// every failure is caught there. The delivery is posted back to the calling thread, runs in its
// next alertable wait, and calls the handler unless the run was abandoned first.
class CoverageRun {
public:
    using Handler = std::function<void(const CoverageDelivery&)>;

    static std::shared_ptr<CoverageRun> Start(const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                              const ZR::Spatial::Shape::ShapeLayer& routes, Handler handler);

    // On the calling thread: no delivery calls the handler after this (the window has gone).
    void Abandon() noexcept { m_handler = nullptr; }
    bool IsDelivered() const noexcept { return m_delivered; }

private:
    void Deliver(const CoverageDelivery& delivery);

    Handler m_handler;
    bool m_delivered = false;
};

// What the background run computes; empty (the default) is ComputeRouteCoverage. Tests hold
// or fail the run through it.
using CoverageComputation = std::function<CoverageResult(const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                                         const ZR::Spatial::Shape::ShapeLayer& routes)>;
void SetCoverageComputation(CoverageComputation computation);

// The routes' names for the search: the layer's shapes in layer order whose "Name" holds the
// text, compared after lowering ASCII letters only; all of them for an empty text.
std::vector<ZR::Spatial::Shape::ShapeObject> SearchRoutes(const ZR::Spatial::Shape::ShapeLayer& routes,
                                                          const std::string& text);

// The list group of a route: its "Voltage" when 110, 220 or 400, else the other systems.
int RouteGroup(const ZR::Spatial::Shape::ShapeObject& route);

// The summed length of the parts of a route (the sum of its segment lengths), metres.
double RouteLength(const ZR::Spatial::Shape::ShapeObject& route);

// A route's "Name" and "Id" as the list shows them; empty when missing or unreadable.
std::string RouteName(const ZR::Spatial::Shape::ShapeObject& route);
std::string RouteIdText(const ZR::Spatial::Shape::ShapeObject& route);

// "📏 Dolžina: {:.2f} km\n📐 Površina: {:.2f} km²" of a length in metres and an area in m².
std::string RouteStatsText(double length, double area);

// The texts of the status bar: "🌐 EPSG:{id}\n({name})", "%.2f m\n%.2f m", "🔎 %.2f".
std::string ProjectionText(int srsId, const std::string& name);
std::string CoordinatesText(double x, double y);
std::string ZoomText(double distance);

// Lets an update through at most once per period of a clock in milliseconds (tests give their
// own clock).
class Throttle {
public:
    Throttle(double periodMs, std::function<double()> clockMs);
    // True when the period has passed since the last update let through (the first always is).
    bool Pass();
    // Whether Pass would let an update through now.
    bool IsDue() const { return !m_started || m_clock() - m_last >= m_period; }

private:
    double m_period;
    std::function<double()> m_clock;
    bool m_started = false;
    double m_last = 0.0;
};

// What tests see of an open coverage window, handed to the hook before its modal loop.
struct CoverageWindowProbe {
    HWND Window = nullptr;
    HWND Search = nullptr;
    HWND List = nullptr;
    HWND Canvas = nullptr;
    HWND ChartWindow = nullptr;
    Graphics::Canvas::PieChart::impl::PieChartImpl* Chart = nullptr;
    Core::Ptr<Core::IObject> Camera;
    Core::Ptr<Core::IObject> Georeferencer;
    Core::Ptr<Core::IObject> Labels;
    // The last text written into a status-bar item and whether it is shown.
    std::function<std::string(const std::string& item)> Text;
    std::function<bool(const std::string& item)> Visible;
    std::function<bool()> Done;
    std::function<std::optional<CoverageResult>()> AllRoutes;
    std::function<std::size_t()> RouteCount;
    // How often the label renderer took the drawing's shapes; the DPI of the map's renderers.
    std::function<int()> LabelRefreshes;
    std::function<int()> MapDpi;
};
void SetCoverageWindowHook(std::function<void(const CoverageWindowProbe&)> hook);
// The clock of the window's throttles, in milliseconds; empty is the steady clock.
void SetCoverageClock(std::function<double()> clockMs);

} // namespace Arb::Controls::impl
