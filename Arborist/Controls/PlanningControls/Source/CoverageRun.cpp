/*
 * Runs the coverage computation for the whole route network on a detached thread and supplies the
 * route list with its search, groups, lengths and display texts. Start copies both layers, the
 * thread turns the copies into a CoverageDelivery, and a dispatcher made on the calling thread
 * carries it back to Deliver, which hands it to the handler. The run is shared by the caller, the
 * thread and the posted call, so it lives until the last of them lets go. The route functions read
 * attributes through ValueOf, which turns a failed read into an empty value.
 */
#include "CoverageRun.h"

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Variant.h>
#include <Platform/Threading/Threading.h>

#include <cmath>
#include <exception>
#include <thread>

namespace Arb::Controls::impl {

namespace {

ZR::Spatial::Shape::ShapeLayer CopyOf(const ZR::Spatial::Shape::ShapeLayer& layer) {
    ZR::Spatial::Shape::ShapeLayer copy;
    if (!layer.IsEmpty())
        layer->Clone(true, copy.GetAddressOf());
    return copy;
}

// A read that throws gives the same default Variant that is passed as the fallback, so callers
// test the value's type and need no handler for the read.
Data::Variant ValueOf(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) {
    try {
        return shape.GetAttributeValue(name, Data::Variant());
    } catch (const std::exception&) {
        return Data::Variant();
    }
}

std::string NameOf(const ZR::Spatial::Shape::ShapeObject& shape) {
    const Data::Variant value = ValueOf(shape, "Name");
    try {
        // Types numbered up to Null count as no value, so this test depends on the order of
        // ValueType.
        return static_cast<int>(value.GetType()) <= static_cast<int>(Data::Structures::ValueType::Null)
                   ? std::string()
                   : value.ToString();
    } catch (const std::exception&) {
        return {};
    }
}

CoverageComputation& Computation() {
    static CoverageComputation computation;
    return computation;
}

} // namespace

void SetCoverageComputation(CoverageComputation computation) { Computation() = std::move(computation); }

std::shared_ptr<CoverageRun> CoverageRun::Start(const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                                const ZR::Spatial::Shape::ShapeLayer& routes, Handler handler) {
    auto run = std::make_shared<CoverageRun>();
    run->m_handler = std::move(handler);
    ZR::Spatial::Shape::ShapeLayer acquisitionCopy = CopyOf(acquisitions);
    ZR::Spatial::Shape::ShapeLayer routeCopy = CopyOf(routes);
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    // Read on the calling thread and captured by value: a later SetCoverageComputation does not
    // change a run already under way.
    const CoverageComputation compute = Computation() ? Computation() : CoverageComputation(ComputeRouteCoverage);
    std::thread([run, dispatcher, compute, acquisitionCopy = std::move(acquisitionCopy),
                 routeCopy = std::move(routeCopy)]() mutable {
        auto delivery = std::make_shared<CoverageDelivery>();
        try {
            delivery->Result = compute(acquisitionCopy, routeCopy);
        } catch (const std::exception& error) {
            delivery->Failed = true;
            delivery->Error = error.what();
        } catch (...) {
            delivery->Failed = true;
            delivery->Error = "Unknown error";
        }
        // The copies go with this thread; the window's state is touched only by the delivery.
        acquisitionCopy = ZR::Spatial::Shape::ShapeLayer();
        routeCopy = ZR::Spatial::Shape::ShapeLayer();
        // An exception that left the thread's function would end the process, so a failing Post is
        // swallowed here.
        try {
            dispatcher->Post([run, delivery] { run->Deliver(*delivery); });
        } catch (...) {
            // The calling thread has gone; nobody waits for the result.
        }
    }).detach();
    return run;
}

// Runs on the thread that called Start. After Abandon the run still counts as delivered, but no
// handler is called.
void CoverageRun::Deliver(const CoverageDelivery& delivery) {
    if (m_delivered)
        return;
    m_delivered = true;
    if (m_handler) {
        // The handler may call Abandon, which clears m_handler; the copy keeps the function alive
        // until its call returns.
        const Handler handler = m_handler;
        handler(delivery);
    }
}

std::vector<ZR::Spatial::Shape::ShapeObject> SearchRoutes(const ZR::Spatial::Shape::ShapeLayer& routes,
                                                          const std::string& text) {
    std::vector<ZR::Spatial::Shape::ShapeObject> found;
    if (routes.IsEmpty())
        return found;
    const std::string wanted = Core::ToLower(text);
    const std::int32_t count = routes->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const ZR::Spatial::Shape::ShapeObject shape(routes->GetShapeObjectAt(i));
        if (shape.IsEmpty())
            continue;
        // A route without a readable name has an empty name, so it is found by an empty text only.
        if (wanted.empty() || Core::ToLower(NameOf(shape)).find(wanted) != std::string::npos)
            found.push_back(shape);
    }
    return found;
}

int RouteGroup(const ZR::Spatial::Shape::ShapeObject& route) {
    const Data::Variant value = ValueOf(route, "Voltage");
    if (!value.IsNumeric())
        return 1000000;
    try {
        const std::int64_t voltage = value.ToInt64();
        // The group number is the voltage itself: 110 gives 110, while 35 or a value that is not
        // numeric gives 1000000.
        return voltage == 110 || voltage == 220 || voltage == 400 ? static_cast<int>(voltage) : 1000000;
    } catch (const std::exception&) {
        return 1000000;
    }
}

double RouteLength(const ZR::Spatial::Shape::ShapeObject& route) {
    double length = 0.0;
    if (route.IsEmpty())
        return length;
    const auto parts = static_cast<std::int32_t>(route->CountParts());
    for (std::int32_t p = 0; p < parts; ++p) {
        const auto* points = route->GetPartPointsConst(p);
        const auto count = static_cast<std::int64_t>(route->CountPartPoints(p));
        // Starts at the second point, so a part with fewer than two points adds nothing, and gaps
        // between parts are not counted. Points (0,0,0), (3,4,0), (3,4,12) give 5 + 12 = 17.
        for (std::int64_t i = 1; i < count; ++i) {
            const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y,
                         dz = points[i].z - points[i - 1].z;
            length += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return length;
}

std::string RouteName(const ZR::Spatial::Shape::ShapeObject& route) { return NameOf(route); }

std::string RouteIdText(const ZR::Spatial::Shape::ShapeObject& route) {
    const Data::Variant value = ValueOf(route, "Id");
    if (!value.IsNumeric())
        return {};
    try {
        return std::to_string(value.ToInt64());
    } catch (const std::exception&) {
        return {};
    }
}

std::string RouteStatsText(double length, double area) {
    // 12500 m and 2500000 m² are written as 12.50 km and 2.50 km².
    return Core::StringFormat("📏 Dolžina: %.2f km\n📐 Površina: %.2f km²", length / 1000.0, area / 1000000.0);
}

std::string ProjectionText(int srsId, const std::string& name) {
    return Core::StringFormat("🌐 EPSG:%d\n(%s)", srsId, name.c_str());
}

std::string CoordinatesText(double x, double y) { return Core::StringFormat("%.2f m\n%.2f m", x, y); }

// The camera's z can be negative, so the sign is dropped: -300000 is shown as 300000.00.
std::string ZoomText(double distance) { return Core::StringFormat("🔎 %.2f", std::abs(distance)); }

Throttle::Throttle(double periodMs, std::function<double()> clockMs)
    : m_period(periodMs), m_clock(std::move(clockMs)) {}

bool Throttle::Pass() {
    const double now = m_clock();
    // A refused call leaves m_last alone, so steady calls cannot put off the next pass. With a
    // period of 64, calls at 0, 50 and 64 give true, false, true.
    if (m_started && now - m_last < m_period)
        return false;
    m_started = true;
    m_last = now;
    return true;
}

} // namespace Arb::Controls::impl
