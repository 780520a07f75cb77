/*
 * Keeps the z values of the edited shapes in step with terrain heights fetched from a service
 * while the user works on their corners. A change on the layer reaches UpdateHeights through a
 * handler added in DatabaseInitialize, which asks for the heights and writes them back into the
 * shape. The request is asynchronous but the caller waits for it while window messages other than
 * input run, so shape, part and point count are checked again before writing. Corners that got no
 * height are kept in m_withoutHeight, and ReadyToSave refuses to save while a modified shape has
 * one. m_waiting and m_writing stop dispatched messages from starting a request or an update
 * inside another.
 */
#include <Arb/Components/Editors/DtmEditorComponent.h>

#include <Arb/Components/Editors/EditorDatabase.h>

#include <Outside/User/User.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Modules/Vegetation/Renderer.h>
#include <Tarsel/Modules/VegetationModuleInstanceImpl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Arb::Components::impl {

namespace {

// What a request and its wait share: the wait may end before the answer, which then finds
// the wait abandoned and changes nothing.
template <class Value>
struct HeightAnswer {
    // Set after Result has been stored, so a wait that sees it set can read Result at once.
    Platform::Threading::AlertableEvent Event;
    // Stays empty on a timeout, a failed request or a list answer of the wrong length.
    std::optional<Value> Result;
    bool Abandoned = false;
};

// The messages a wait dispatches: all but the user's input (keys, the mouse over the windows
// and their frames). Input waits for its turn: handled inside the wait, a click would run
// before the one the height is asked for, and a corner clicked later went in before it.
// The ranges between the frame's mouse messages (0x00A0-0x00AD), the keys' (0x0100-0x0109) and
// the mouse's (0x0200-0x020E).
constexpr std::pair<UINT, UINT> NotInput[] = {
    {0x0001, 0x009F}, {0x00AE, 0x00FF}, {0x010A, 0x01FF}, {0x020F, 0xFFFFFFFF}};

// Waits for the event until the deadline, alertably (the answer is delivered to this thread)
// and dispatching window messages other than input between passes. A request that ends without
// calling back (an answer the client refuses) ends the wait too, once what it posted here has run.
bool WaitDispatching(const Platform::Threading::AlertableEvent& event, const Platform::Threading::AsyncTask& task,
                     std::chrono::milliseconds timeout) {
    // Longest single wait in milliseconds. The task's state is only looked at between passes, so a
    // task that ends without setting the event is noticed on the next pass instead of at the
    // deadline.
    constexpr std::uint32_t Pass = 20;
    // The steady clock is used so that a change of the system time neither shortens nor lengthens
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (event.IsSet())
            return true;
        // An empty task has no state to ask for; then only the event and the deadline end the
        // loop.
        if (!task.IsEmpty() && (task.IsCompleted() || task.IsFailed() || task.IsCancelled())) {
            // A zero timeout does not block, but being alertable it gives a callback already
            // queued to this thread its chance to run before the event is read for the last time.
            Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(event, 0, true, false);
            return event.IsSet();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // The cast cuts fractions off, so one is added: with 0.4 ms left the wait is 1 ms, not 0,
        // which would make the loop spin. With 250 ms left the sum is 251, and the minimum below
        // cuts it to 20.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        if (Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
                event, static_cast<std::uint32_t>(std::min<std::int64_t>(left, Pass)), true, true))
            return true;
        MSG message;
        // The ranges are emptied one after the other, and input messages stay in the queue for the
        // normal message loop.
        for (const auto& [first, last] : NotInput)
            while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
    }
}

} // namespace

// The base class gets the terrain table's getter and the raster style. The style captures the
// module instance by value, so it does not depend on the lifetime of the arguments.
DtmEditorComponentImpl::DtmEditorComponentImpl(const ComponentArguments& arguments)
    : ChmEditorComponentImpl(arguments, TabGroup, &Tarsel::ITarselDatabase::GetDtmTable,
                             [instance = arguments.moduleInstance](ZR::Spatial::Raster::impl::RasterObject& object) {
                                 Tarsel::Modules::Vegetation::Renderer::RenderDtm(instance.GetPtr().GetRaw(), object);
                             }) {}

// The handlers capture this and use m_withoutHeight, so they are taken off here, while the members
// of this class still exist, and not left to the base destructor.
DtmEditorComponentImpl::~DtmEditorComponentImpl() { RemoveLayerHandlers(); }

void DtmEditorComponentImpl::DatabaseInitialize() {
    // Without a synchronised layer there is nothing to attach to, so no handler is added.
    if (InitializeSynchronization(Tarsel::Modules::DataSources::InternalLayerType::Dtm).IsEmpty())
        return;
    RegisterPreviewRemoval();
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    const std::uint64_t id = layer->NextHandlerId();
    layer->PointChangedHandlers.Add(
        id, [this](ZR::Interfaces::IShapeObject* shape, std::int32_t part, std::int32_t vertex) {
            // The handlers hand the interface; the heights are set on the edited layer's own shapes.
            if (auto* impl = dynamic_cast<ShapeObject*>(shape))
                UpdateHeights(impl, part, vertex);
        });
    KeepLayerHandler(id);
    const std::uint64_t removed = layer->NextHandlerId();
    // An entry of m_withoutHeight holds a reference to its shape, so it is dropped when the shape
    // leaves the layer; otherwise the map would keep the shape alive.
    layer->ShapeRemovingHandlers.Add(removed, [this](ZR::Interfaces::IShapeObject* shape) {
        if (auto* impl = dynamic_cast<ShapeObject*>(shape))
            m_withoutHeight.erase(impl);
    });
    KeepLayerHandler(removed);
}

void DtmEditorComponentImpl::OnActivate() {
    ChmEditorComponentImpl::OnActivate();
    GetStatusBar().SetItemVisible("height", true);
}

void DtmEditorComponentImpl::OnDeactivate() {
    ChmEditorComponentImpl::OnDeactivate();
    GetStatusBar().SetItemVisible("height", false);
}

std::vector<Tarsel::CommandItem>
DtmEditorComponentImpl::BuildProcessingCommands(const Tarsel::Modules::CellSet& cells) const {
    return Arb::impl::VegetationModuleInstanceCommands::BuildProcessingCommands(cells, std::nullopt, false);
}

// Returns a copy with the same x and y. For the point (10, 20, 5) an answer of 7.5 gives (10, 20,
// 7.5), while NaN or a timeout gives back (10, 20, 5).
Geometry::Point3<double> DtmEditorComponentImpl::GetDtmPoint(const Geometry::Point3<double>& point) {
    Geometry::Point3<double> result = point;
    // No height there (NaN) or no answer: the height stays.
    if (const std::optional<double> height = RequestHeight(point); height && std::isfinite(*height))
        result.z = *height;
    return result;
}

// Turns the asynchronous request into a blocking one, bounded by PointWait. The result is empty
// when there is no service, when another request is waiting, on failure and on timeout. It can
// also hold NaN, so callers test it with isfinite as well.
std::optional<double> DtmEditorComponentImpl::RequestHeight(const Geometry::Point3<double>& point) {
    const Core::Ptr<Tarsel::ITarselServices> services =
        GetModuleInstance().GetPtr() ? GetModuleInstance()->GetServices() : Core::Ptr<Tarsel::ITarselServices>();
    // Messages dispatched during a wait can lead back here. Such a nested request is refused at
    // once instead of waiting inside the first one, and its caller sees an unknown height.
    if (services.IsEmpty() || m_waiting)
        return std::nullopt;
    // Shared with the callback, which may run after this method has returned on a timeout and then
    // still needs a living object to look at.
    auto answer = std::make_shared<HeightAnswer<double>>();
    m_waiting = true;
    try {
        const Platform::Threading::AsyncTask task =
            services->GetDtmValueAsync({point.x, point.y}, [answer](double value) {
                if (answer->Abandoned)
                    return;
                answer->Result = value;
                answer->Event.Set();
            });
        // The returned flag is not needed: an empty Result already says that no height came.
        WaitDispatching(answer->Event, task, PointWait);
    } catch (const std::exception& failure) {
        // The failure is logged and not thrown on, so the lines below still release m_waiting and
        // the caller just sees a missing height.
        Platform::Logger::Log(Platform::Logger::LevelError,
                              "Arb::Components::impl::DtmEditorComponentImpl::GetDtmPoint", "Components/Editors",
                              __LINE__, failure.what());
    }
    m_waiting = false;
    answer->Abandoned = true;
    return answer->Result;
}

void DtmEditorComponentImpl::ModifyDtmPoints(std::vector<Geometry::Point3<double>>& points) {
    static_cast<void>(RequestHeights(points));
}

// Asks for the whole list in one request, so a part with 50 corners costs one wait and not 50. The
// flags returned are in the order of the points and are true where z was overwritten. Each early
// return gives all false and leaves the points untouched.
std::vector<bool> DtmEditorComponentImpl::RequestHeights(std::vector<Geometry::Point3<double>>& points) {
    std::vector<bool> known(points.size(), false);
    const Core::Ptr<Tarsel::ITarselServices> services =
        GetModuleInstance().GetPtr() ? GetModuleInstance()->GetServices() : Core::Ptr<Tarsel::ITarselServices>();
    // The server refuses an empty list: there is nothing to ask.
    if (services.IsEmpty() || m_waiting || points.empty())
        return known;
    std::vector<Geometry::Point2<double>> asked;
    asked.reserve(points.size());
    for (const auto& point : points)
        asked.push_back({point.x, point.y});
    auto answer = std::make_shared<HeightAnswer<std::vector<double>>>();
    // Captured by value, since a late callback may run when the caller's vector is gone.
    const std::size_t count = points.size();
    m_waiting = true;
    try {
        const Platform::Threading::AsyncTask task =
            services->GetDtmValuesAsync(asked, [answer, count](const std::vector<double>& values) {
                if (answer->Abandoned)
                    return;
                // Values are matched to points by position only, so a list of another length is
                // useless. With 4 points asked and 3 values returned, Result stays empty, yet the
                // event is set so that the wait ends now and not at the deadline.
                if (values.size() == count)
                    answer->Result = values;
                answer->Event.Set();
            });
        WaitDispatching(answer->Event, task, ListWait);
    } catch (const std::exception& failure) {
        Platform::Logger::Log(Platform::Logger::LevelError,
                              "Arb::Components::impl::DtmEditorComponentImpl::ModifyDtmPoints", "Components/Editors",
                              __LINE__, failure.what());
    }
    m_waiting = false;
    answer->Abandoned = true;
    if (!answer->Result)
        return known;
    // For three points and the answer 210.5, NaN, 212.0, the first and third get a new z, the
    // second keeps its own, and the flags are true, false, true.
    for (std::size_t i = 0; i < count; ++i)
        if (std::isfinite((*answer->Result)[i])) {
            points[i].z = (*answer->Result)[i];
            known[i] = true;
        }
    return known;
}

// Records or clears one corner of a shape. Corners are identified by their exact x and y and not
// by index, so inserting or deleting a vertex does not shift the records. An entry goes away with
// its last corner, so a shape found in the map has at least one.
void DtmEditorComponentImpl::NoteHeight(ShapeObject* shape, const Geometry::Point3<double>& point, bool known) {
    const std::pair<double, double> corner{point.x, point.y};
    if (known) {
        if (const auto found = m_withoutHeight.find(shape); found != m_withoutHeight.end()) {
            found->second.Corners.erase(corner);
            if (found->second.Corners.empty())
                m_withoutHeight.erase(found);
        }
        return;
    }
    auto& entry = m_withoutHeight[shape];
    // The index operator has just made an empty entry for a new shape. The reference stored here
    // keeps the shape alive, so its address, which is the map's key, cannot pass to another shape
    // while the entry exists.
    if (entry.Shape.IsEmpty())
        entry.Shape = Core::Ptr<ShapeObject>(shape);
    entry.Corners.insert(corner);
}

// True means that saving may go on. Only modified shapes can hold it up; otherwise the user gets a
// message that lists the corners to move, and the result is false.
bool DtmEditorComponentImpl::ReadyToSave() {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    if (layer.IsEmpty())
        return true;
    // The corners, in layer and vertex order, each once.
    std::vector<std::pair<double, double>> missing;
    std::set<std::pair<double, double>> named;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        ShapeObject* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape == nullptr || !shape->IsModified())
            continue;
        const auto found = m_withoutHeight.find(shape);
        if (found == m_withoutHeight.end())
            continue;
        // The records are compared with the points the shape has now, because they can be stale.
        // If a corner without height at (5, 5) was moved to (6, 5) and got a height there, the (5,
        // 5) record may remain, but no point matches it and it is not reported.
        for (const auto& part : shape->Parts)
            for (const auto& point : part.Points) {
                const std::pair<double, double> corner{point.x, point.y};
                // The insertion fails for a pair already named, so a ring's repeated closing point
                // or a corner shared by two shapes is listed once.
                if (found->second.Corners.count(corner) != 0 && named.insert(corner).second)
                    missing.push_back(corner);
            }
    }
    if (missing.empty())
        return true;
    // One corner a line: the message box does not wrap.
    const bool one = missing.size() == 1;
    std::string text = one ? "Spremembe niso shranjene: teren nima višine v oglišču"
                           : "Spremembe niso shranjene: teren nima višine v ogliščih";
    // With 12 corners missing the message has ten lines and then the dots; with exactly ten there
    // are no dots.
    constexpr std::size_t Named = 10;
    for (std::size_t i = 0; i < missing.size() && i < Named; ++i) {
        char corner[96];
        std::snprintf(corner, sizeof corner, "\n(%.2f, %.2f)", missing[i].first, missing[i].second);
        text += corner;
    }
    if (missing.size() > Named)
        text += "\n...";
    text += one ? "\nPremaknite ga na teren in shranite znova." : "\nPremaknite jih na teren in shranite znova.";
    Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Components::impl::DtmEditorComponentImpl::ReadyToSave",
                          "Components/Editors", __LINE__, text.c_str());
    ShowEditorMessageBox(GetParentControl().GetHandle(), text, "Napaka", MB_OK | MB_ICONERROR);
    return false;
}

void DtmEditorComponentImpl::UpdatePart(ShapeObject* shape, std::int32_t part) {
    if (part < 0 || static_cast<std::size_t>(part) >= shape->Parts.size())
        return;
    // A copy, because messages run during the request and may change the shape's own vector.
    std::vector<Geometry::Point3<double>> points = shape->Parts[static_cast<std::size_t>(part)].Points;
    const std::size_t count = points.size();
    const std::vector<bool> known = RequestHeights(points);
    // Messages ran during the wait: write only into the shape and part as they were asked.
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    // A negative position means that the shape has left the layer during the wait.
    if (layer.IsEmpty() || layer->PositionOf(shape) < 0 || static_cast<std::size_t>(part) >= shape->Parts.size())
        return;
    auto& target = shape->Parts[static_cast<std::size_t>(part)].Points;
    if (target.size() != count)
        return;
    // A point without an answer gets back the z it had when it was copied, and is noted as
    // missing.
    for (std::size_t i = 0; i < count; ++i) {
        target[i].z = points[i].z;
        NoteHeight(shape, target[i], known[i]);
    }
}

// The indices choose the extent: (0, 3) is one corner, (2, -1) the whole of part 2, and (-1, -1)
// every part. An index beyond the end changes nothing.
void DtmEditorComponentImpl::UpdateHeights(ShapeObject* shape, std::int32_t part, std::int32_t vertex) {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    // Changes reported while an update is running, by its own writes or by dispatched messages,
    // are ignored here; they would otherwise start an update within the update.
    if (m_writing || shape == nullptr || layer.IsEmpty())
        return;
    // The layer calls back while it changes the shape: hold it while messages run.
    const Core::Ptr<ShapeObject> held(shape);
    m_writing = true;
    try {
        if (vertex >= 0) {
            if (part >= 0 && static_cast<std::size_t>(part) < shape->Parts.size() &&
                static_cast<std::size_t>(vertex) < shape->Parts[static_cast<std::size_t>(part)].Points.size()) {
                const std::size_t count = shape->Parts[static_cast<std::size_t>(part)].Points.size();
                // Copied and not referenced: the vector may be reallocated during the wait, and
                // the old x and y are needed for the comparison afterwards.
                const Geometry::Point3<double> asked =
                    shape->Parts[static_cast<std::size_t>(part)].Points[static_cast<std::size_t>(vertex)];
                const std::optional<double> height = RequestHeight(asked);
                const bool known = height && std::isfinite(*height);
                if (layer->PositionOf(shape) >= 0 && static_cast<std::size_t>(part) < shape->Parts.size()) {
                    auto& points = shape->Parts[static_cast<std::size_t>(part)].Points;
                    // An equal count also keeps the vertex index valid, as it was checked against
                    // this count before the wait.
                    if (points.size() == count) {
                        auto& target = points[static_cast<std::size_t>(vertex)];
                        // Exact comparison is right here, since an untouched corner has the very
                        // same values. If it was moved during the wait, the height belongs to the
                        // old place and is dropped.
                        if (target.x == asked.x && target.y == asked.y) {
                            if (known)
                                target.z = *height;
                            NoteHeight(shape, target, known);
                        }
                    }
                }
            }
        } else if (part >= 0) {
            UpdatePart(shape, part);
        } else {
            // The number of parts is read again on each round, because parts can disappear while
            // UpdatePart waits.
            for (std::size_t i = 0; i < shape->Parts.size(); ++i)
                UpdatePart(shape, static_cast<std::int32_t>(i));
        }
    } catch (...) {
        // The flag must be cleared on this path too, or later changes to the layer would be
        // ignored for good.
        m_writing = false;
        throw;
    }
    m_writing = false;
}

} // namespace Arb::Components::impl
