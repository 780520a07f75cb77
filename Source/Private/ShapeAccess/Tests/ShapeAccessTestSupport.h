/*
 * Gives shape access tests small in-memory layers and control over when asynchronous work is run.
 * MakeLayer and AddShape build the data, Names reads it back, and TestAccess puts two such layers
 * behind the base class without starting a real load. Work posted to the test's thread runs while
 * that thread waits alertably, so a test goes through PumpUntil or DrainLayerWorker before it
 * looks at results that arrive that way.
 */
#pragma once

#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ShapeAccessTests {

using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ValueType = ::Data::Structures::ValueType;

// A point layer "Trees" with the columns ID (Int64, the identifier) and NAME (String).
inline Core::Ptr<ShapeLayerImpl> MakeLayer(const std::string& identifier = "ID") {
    // Both columns are added whatever identifier says; the argument just sets the identifier name,
    // so a test can pass "NAME" or a name that has no column.
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("Trees");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("ID", static_cast<std::int32_t>(ValueType::Int64), error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) {
        return layer->AddAttributeHeader("NAME", static_cast<std::int32_t>(ValueType::String), error);
    });
    layer->SetIdentifierName(identifier.c_str());
    return layer;
}

inline ShapeObjectImpl* AddShape(ShapeLayerImpl& layer, std::int64_t id, const std::string& name, double x = 0,
                                 double y = 0) {
    ShapeObjectImpl* shape = layer.AddNewShapeObject();
    ShapeLayerImpl::Point point{x, y, 0};
    shape->AddPartPoints(&point, 1, false);
    // Values are set by column name, so the layer must already have the ID and NAME columns that
    // MakeLayer adds. This helper does not compare id with the shapes already present.
    const ::Data::Variant idValue(id);
    const auto nameValue = ::Data::Variant::FromString(name);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("ID", &idValue, error); });
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("NAME", &nameValue, error); });
    return shape;
}

// Keeps the layer's index order and any duplicates, so a test can compare order as well as
// content; an empty layer gives an empty vector.
inline std::vector<std::string> Names(ShapeLayerImpl& layer) {
    std::vector<std::string> names;
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i)
        names.push_back(
            layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetAttributeValue("NAME").Value.GetString());
    return names;
}

// Null when the layer's object is not a ShapeLayerImpl.
inline ShapeLayerImpl* ImplOf(const ShapeLayer& layer) { return dynamic_cast<ShapeLayerImpl*>(layer.operator->()); }

// Waits alertably (running posted work) until the condition holds; false after the limit.
inline bool PumpUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    // Nothing signals this event. It only gives the wait something to sleep on, in slices of 10
    // ms, so that the condition is read again regularly.
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tested before the deadline, so one that already holds returns true even
    // with limitMs 0, and then no posted work is run.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 10, true, false);
    }
    return true;
}

// Runs this thread's posted work until everything queued on the layer sources' worker
// before now has finished and reported here.
inline bool DrainLayerWorker() {
    auto worker = Platform::Threading::GetThreadWorker("ShapeLayer Parser Worker");
    auto callback = Platform::Threading::AsyncTaskStatusCallback::Create();
    bool done = false;
    callback->m_completed = [&](Platform::Threading::AsyncTask, ::Data::Variant) { done = true; };
    // The empty task is a marker: its completion stands for that of the work queued ahead of it,
    // which relies on the worker taking tasks in order.
    Platform::Threading::AsyncTask task = worker->PostVoid([] {});
    task->SetStatusCallback(callback.GetRaw());
    const bool drained = PumpUntil([&] { return done; });
    // The handler refers to the local variable done. After a timeout the task may still complete
    // later, so the handler is emptied before this frame goes away.
    callback->m_completed = {};
    return drained;
}

// A source over two given layers whose loads only count: the merges run when the test
// calls UpdateLayerShapes.
class TestAccess final : public ZR::Spatial::Shape::Services::ShapeAccessImplBase {
public:
    // A null layer leaves the base class member as it was constructed, so a test can start without
    // a source or a display layer.
    TestAccess(Core::Ptr<ShapeLayerImpl> source, Core::Ptr<ShapeLayerImpl> display, const std::string& identifier) {
        if (source)
            m_sourceLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(source));
        if (display)
            m_displayLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(display));
        m_identifierAttribute = identifier;
    }

    void FilterGeometry(ZR::Spatial::Shape::Services::Box2 box) override {
        m_currentBox = box;
        UpdateLayer(box);
    }
    void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) override {
        m_layerUpdatedCallback = std::move(callback);
    }
    void SetLayerErrorCallback(std::function<void(std::string)>) override {}
    const AttributeFilter& Filter() const { return m_attributeFilter; }
    void Clear() { ClearLayers(); }
    const ZR::Spatial::Shape::Services::ShapeKeySet& AddedKeys() const { return m_addedKeys; }
    // Rises by one for each UpdateLayer call, so a test can see that a load was asked for.
    int Loads = 0;

protected:
    void UpdateLayer(ZR::Spatial::Shape::Services::Box2) override { ++Loads; }
};

} // namespace ShapeAccessTests
