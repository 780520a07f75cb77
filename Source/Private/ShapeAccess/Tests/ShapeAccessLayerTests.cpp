#include "ShapeAccessTestSupport.h"

#include <Core/ObjectLock.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessLayerImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessManagerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace ShapeAccessTests;
using ZR::Spatial::Shape::Services::CreateShapeAccessFromLayer;
using ZR::Spatial::Shape::Services::ShapeAccess;
using ZR::Spatial::Shape::Services::ShapeAccessImplBase;

namespace {

Core::Ptr<ShapeLayerImpl> TenShapes() {
    auto layer = MakeLayer();
    for (std::int64_t id = 1; id <= 10; ++id)
        AddShape(*layer, id, id % 2 == 0 ? "River " + std::to_string(id) : "Hill " + std::to_string(id),
                 static_cast<double>(id), static_cast<double>(2 * id));
    return layer;
}

ShapeAccess Over(const Core::Ptr<ShapeLayerImpl>& layer) {
    return CreateShapeAccessFromLayer(ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer)));
}

ShapeAccessImplBase* BaseOf(const ShapeAccess& access) {
    return dynamic_cast<ShapeAccessImplBase*>(access.GetInterface().GetRaw());
}

} // namespace

TEST(ShapeAccessLayer, ConstructionShowsEveryShape) {
    auto layer = TenShapes();
    ShapeAccess access = Over(layer);
    EXPECT_EQ(access->GetShapeCount(), 10u);
    ShapeLayerImpl* display = ImplOf(access->GetDisplayLayer());
    ASSERT_NE(display, nullptr);
    EXPECT_NE(display, layer.GetRaw());
    EXPECT_EQ(display->GetShapeObjectCount(), 10);
    EXPECT_STREQ(display->GetIdentifierName(), "ID");
    EXPECT_STREQ(display->GetName(), "Trees");
    EXPECT_TRUE(BaseOf(access)->GetCurrentBox() == layer->GetExtent());
    EXPECT_FALSE(access->IsLoading());
}

TEST(ShapeAccessLayer, LayerWithoutIdentifierIsRefused) {
    auto layer = MakeLayer("");
    AddShape(*layer, 1, "Oak");
    ZR_EXPECT_THROW_MESSAGE(Over(layer), "Napaka pri branju primarnega parametra.");
}

TEST(ShapeAccessLayer, QuickRequestsMergeOnceAndOnceMore) {
    auto layer = TenShapes();
    ShapeAccess access = Over(layer);
    int updates = 0;
    std::vector<std::uint64_t> shown;
    access->SetLayerUpdatedCallback([&](ShapeLayer layerShown) {
        ++updates;
        shown.push_back(access->GetShapeCount());
        EXPECT_EQ(layerShown.GetInterface().GetRaw(), access->GetDisplayLayer().GetInterface().GetRaw());
    });
    const ZR::Spatial::Shape::Services::Box2 box{{0, 0}, {5, 5}};
    // The worker is held until a shape has been appended after the first request: that
    // merge reads only the shapes there were when it was asked for, the pending one takes
    // the new shape.
    std::promise<void> gate;
    Platform::Threading::AsyncTask held = Platform::Threading::GetThreadWorker("ShapeLayer Parser Worker")
                                              ->PostVoid([opened = gate.get_future().share()] { opened.wait(); });
    access->FilterGeometry(box);
    AddShape(*layer, 11, "Ash");
    gate.set_value();
    access->FilterGeometry(box);
    EXPECT_TRUE(BaseOf(access)->GetCurrentBox() == box);
    ASSERT_TRUE(PumpUntil([&] { return updates == 2; }));
    ASSERT_TRUE(DrainLayerWorker());
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(shown, (std::vector<std::uint64_t>{10, 11}));
    EXPECT_EQ(access->GetShapeCount(), 11u);

    // Unchanged source: nothing new, the callback still runs.
    access->FilterGeometry(box);
    ASSERT_TRUE(PumpUntil([&] { return updates == 3; }));
    EXPECT_EQ(access->GetShapeCount(), 11u);
}

TEST(ShapeAccessLayer, AttributeFilterOnTheWorker) {
    auto layer = TenShapes();
    ShapeAccess access = Over(layer);
    int updates = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    access->SetAttributeFilter("NAME", "Riv");
    ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
    std::vector<std::string> names = Names(*ImplOf(access->GetDisplayLayer()));
    EXPECT_EQ(names.size(), 5u);
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind("River", 0), 0u) << name;
}

// A cancelled merge and the request pending after it never reach the display layer or
// the callbacks; the next request merges again.
TEST(ShapeAccessLayer, CancelledLoadDropsItsResultAndThePendingRequest) {
    auto layer = TenShapes();
    ShapeAccess access = Over(layer);
    int updates = 0;
    std::vector<std::string> errors;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    access->SetLayerErrorCallback([&](std::string text) { errors.push_back(std::move(text)); });
    // The worker is held until the load and a request after it have been cancelled.
    std::promise<void> gate;
    Platform::Threading::AsyncTask held = Platform::Threading::GetThreadWorker("ShapeLayer Parser Worker")
                                              ->PostVoid([opened = gate.get_future().share()] { opened.wait(); });
    access->SetAttributeFilter("NAME", "Riv");
    access->SetAttributeFilter("NAME", "Hill 1");
    access->CancelLoad();
    EXPECT_FALSE(access->IsLoading());
    gate.set_value();
    ASSERT_TRUE(DrainLayerWorker());
    ASSERT_TRUE(DrainLayerWorker());
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(access->GetShapeCount(), 10u);

    access->SetAttributeFilter("NAME", "Riv");
    ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
    EXPECT_EQ(access->GetShapeCount(), 5u);
    // With nothing running a cancel changes nothing.
    access->CancelLoad();
    EXPECT_EQ(access->GetShapeCount(), 5u);
}

// A failed merge reports, releases its task, and later requests start new merges.
TEST(ShapeAccessLayer, FailedMergeReportsAndFreesTheSource) {
    auto layer = TenShapes();
    ShapeAccess access = Over(layer);
    std::vector<std::string> errors;
    int updates = 0;
    access->SetLayerErrorCallback([&](std::string text) { errors.push_back(std::move(text)); });
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    access->SetAttributeFilter("HEIGHT", "1");
    ASSERT_TRUE(PumpUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], "Layer Trees does not contain any attribute or alias with name HEIGHT");
    EXPECT_EQ(access->GetShapeCount(), 10u);
    access->SetAttributeFilter("NAME", "Hill");
    ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
    EXPECT_EQ(access->GetShapeCount(), 5u);
}

// The display layer changes only on the source's thread; the UI thread may read it
// while merges are prepared.
TEST(ShapeAccessLayer, ReadingTheDisplayLayerWhileFiltering) {
    auto layer = MakeLayer();
    for (std::int64_t id = 1; id <= 10000; ++id)
        AddShape(*layer, id, (id % 3 == 0 ? "River " : "Hill ") + std::to_string(id), static_cast<double>(id), 0);
    ShapeAccess access = Over(layer);
    int updates = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    access->SetAttributeFilter("NAME", "River");
    access->SetAttributeFilter("NAME", "Hill");
    std::uint64_t seen = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            ShapeLayerImpl* display = ImplOf(access->GetDisplayLayer());
            const std::int32_t count = display->GetShapeObjectCount();
            for (std::int32_t i = 0; i < count; i += 97)
                seen += display->GetShapeObjectAt(static_cast<std::uint64_t>(i))
                            ->GetAttributeValue("NAME")
                            .Value.GetString()
                            .size();
            return updates == 2;
        },
        60000));
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(access->GetShapeCount(), 10000u - 3333u);
}

// The shapes a filtered merge removes are freed beside the merge; one the caller still
// holds survives detached and unmarked, and shapes with their own style or extras go too.
TEST(ShapeAccessLayer, ShapesAFilterRemovesAreFreedAsTheirHoldersAllow) {
    auto layer = MakeLayer();
    for (std::int64_t id = 1; id <= 400; ++id)
        AddShape(*layer, id, (id % 2 == 0 ? "River " : "Hill ") + std::to_string(id), static_cast<double>(id), 0);
    ShapeAccess access = Over(layer);
    int updates = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    access->SetAttributeFilter("NAME", "River");
    ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
    ShapeLayerImpl* display = ImplOf(access->GetDisplayLayer());
    ASSERT_EQ(display->GetShapeObjectCount(), 200);
    Core::Ptr<ShapeObjectImpl> held(display->GetShapeObjectAt(std::uint64_t{0}));
    held->SetHover(true);
    display->GetShapeObjectAt(std::uint64_t{1})
        ->SetStyle(ZR::Spatial::Shape::CreateStyleObject(*display->GetStyleRecord()));
    display->GetShapeObjectAt(std::uint64_t{2})->GetExtras().Name = "named";
    display->SelectShapeObject(display->GetShapeObjectAt(std::uint64_t{3}), false);

    for (int round = 0; round < 4; ++round) {
        const bool river = round % 2 == 1;
        access->SetAttributeFilter("NAME", river ? "River" : "Hill");
        ASSERT_TRUE(PumpUntil([&] { return updates == round + 2; }));
        ASSERT_EQ(display->GetShapeObjectCount(), 200);
        for (std::int64_t id = 1; id <= 400; ++id) {
            const bool shown = (id % 2 == 0) == river;
            const auto found = display->GetShapesInBoundingBox({{double(id), 0}, {double(id), 0}});
            ASSERT_EQ(found.size(), shown ? 1u : 0u) << id;
            if (shown) {
                EXPECT_EQ(found[0]->GetAttributeValue("ID").Value.ToInt64(), id);
            }
        }
        // The selected shape left with the others, and the selection with it.
        EXPECT_TRUE(access->GetSelectedShapes().empty());
    }
    EXPECT_EQ(held->GetLayer(), nullptr);
    EXPECT_EQ(held->GetAttributeValue("NAME").Value.GetString(), "River 2");
    ASSERT_EQ(held->Parts.size(), 1u);
    EXPECT_EQ(held->Parts[0].Flags[0][1], 0);
}

namespace {

// Long enough to live on the heap, so a value read after it was replaced is a freed one.
std::string TreeName(std::int64_t id, const std::string& state) {
    return "Tree " + std::to_string(id) + " " + state + " " + std::string(48, 'o');
}

// Trees 1 to count, "planted", one at each x.
Core::Ptr<ShapeLayerImpl> PlantedTrees(std::int64_t count) {
    auto layer = MakeLayer();
    for (std::int64_t id = 1; id <= count; ++id)
        AddShape(*layer, id, TreeName(id, "planted"), static_cast<double>(id), 0);
    return layer;
}

void Rename(ShapeLayerImpl& layer, const std::string& state) {
    const std::int32_t count = layer.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const ::Data::Variant value =
            ::Data::Variant::FromString(TreeName(shape->GetAttributeValue("ID").Value.ToInt64(), state));
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("NAME", &value, error); });
    }
}

// The display layer's names by identifier, in identifier order.
std::vector<std::pair<std::int64_t, std::string>> Shown(const ShapeAccess& access) {
    ShapeLayerImpl& display = *ImplOf(access->GetDisplayLayer());
    std::vector<std::pair<std::int64_t, std::string>> shown;
    for (std::int32_t i = 0; i < display.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = display.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        shown.emplace_back(shape->GetAttributeValue("ID").Value.ToInt64(),
                           shape->GetAttributeValue("NAME").Value.GetString());
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

std::vector<std::pair<std::int64_t, std::string>> Expected(std::int64_t first, std::int64_t last,
                                                           const std::string& state) {
    std::vector<std::pair<std::int64_t, std::string>> expected;
    for (std::int64_t id = first; id <= last; ++id)
        expected.emplace_back(id, TreeName(id, state));
    return expected;
}

std::vector<std::int64_t> Ids(const std::vector<std::pair<std::int64_t, std::string>>& shown) {
    std::vector<std::int64_t> ids;
    for (const auto& entry : shown)
        ids.push_back(entry.first);
    return ids;
}

std::vector<std::int64_t> Range(std::int64_t first, std::int64_t last) { return Ids(Expected(first, last, "")); }

} // namespace

// The worker reads the source under its lock: an owner that holds it keeps the merge
// waiting, and what the owner wrote meanwhile is what the merge filters by. (A shape the
// display shows already stays shown as it was.)
TEST(ShapeAccessLayer, AMergeWaitsForTheSourcesLockAndShowsWhatWasWrittenMeanwhile) {
    auto layer = PlantedTrees(200);
    ShapeAccess access = Over(layer);
    int updates = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
    auto worker = Platform::Threading::GetThreadWorker("ShapeLayer Parser Worker");
    std::promise<void> gate;
    Platform::Threading::AsyncTask held = worker->PostVoid([opened = gate.get_future().share()] { opened.wait(); });
    access->SetAttributeFilter("NAME", "pruned");
    {
        const Core::ObjectLock<ShapeLayerImpl> hold(layer.GetRaw());
        gate.set_value();
        auto probed = std::make_shared<std::atomic<bool>>(false);
        Platform::Threading::AsyncTask probe = worker->PostVoid([probed] { *probed = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(*probed) << "the merge ran while the source's lock was held";
        Rename(*layer, "pruned");
        for (int i = 0; i < 10; ++i)
            layer->RemoveShapeObject(layer->GetShapeObjectAt(std::uint64_t{0}));
    }
    ASSERT_TRUE(PumpUntil([&] { return updates == 1; }));
    EXPECT_EQ(Ids(Shown(access)), Range(11, 200));
}

// Shapes that leave the source after a merge listed them and before its worker reads them
// are never read: the merge is made again on the source's thread.
TEST(ShapeAccessLayer, ShapesThatLeaveTheSourceBeforeTheWorkerReadsThemAreNotRead) {
    using Removal = std::function<void(ShapeLayerImpl&)>;
    const auto firstOnes = [](ShapeLayerImpl& layer) {
        std::vector<ShapeObjectImpl*> first;
        for (std::uint64_t i = 0; i < 20; ++i)
            first.push_back(layer.GetShapeObjectAt(i));
        return first;
    };
    struct Case {
        const char* name;
        Removal remove;
        // The shapes left in the source; the filtered merge shows those.
        std::int64_t first;
        std::int64_t last;
    };
    const std::vector<Case> cases = {
        {"by shape",
         [&](ShapeLayerImpl& layer) {
             for (ShapeObjectImpl* shape : firstOnes(layer))
                 layer.RemoveShapeObject(shape);
         },
         21, 220},
        {"by index",
         [](ShapeLayerImpl& layer) {
             for (int i = 0; i < 20; ++i)
                 layer.RemoveShapeObject(0, true);
         },
         21, 220},
        {"as a list", [&](ShapeLayerImpl& layer) { layer.RemoveShapeObjects(firstOnes(layer)); }, 21, 220},
        {"all", [](ShapeLayerImpl& layer) { layer.RemoveAllShapeObjects(); }, 1, 0},
        {"moved out", [](ShapeLayerImpl& layer) { layer.CloneLayout()->MoveShapeObjectsFrom(layer); }, 1, 0},
    };
    // Over 200 shapes merged and 20 added since; the worker is held while the request is
    // made, shapes leave and every name changes.
    const auto mergeAfter = [](bool filtered, const Removal& remove) {
        auto layer = PlantedTrees(200);
        ShapeAccess access = Over(layer);
        int updates = 0;
        access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updates; });
        for (std::int64_t id = 201; id <= 220; ++id)
            AddShape(*layer, id, TreeName(id, "planted"), static_cast<double>(id), 0);
        std::promise<void> gate;
        Platform::Threading::AsyncTask held = Platform::Threading::GetThreadWorker("ShapeLayer Parser Worker")
                                                  ->PostVoid([opened = gate.get_future().share()] { opened.wait(); });
        if (filtered)
            access->SetAttributeFilter("NAME", "pruned");
        else
            access->FilterGeometry(layer->GetExtent());
        remove(*layer);
        Rename(*layer, "pruned");
        gate.set_value();
        EXPECT_TRUE(PumpUntil([&] { return updates == 1; }));
        return Shown(access);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = mergeAfter(true, c.remove);
        EXPECT_EQ(Ids(shown), Range(c.first, c.last));
        // The added shapes were read as they are now.
        for (const auto& [id, name] : shown) {
            if (id > 200) {
                EXPECT_EQ(name, TreeName(id, "pruned"));
            }
        }
    }
    // An incremental merge reads only the shapes added since the last one; the shapes
    // shown before keep the names they were shown with.
    auto expected = Expected(1, 200, "planted");
    const auto added = Expected(211, 220, "pruned");
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(mergeAfter(false,
                         [](ShapeLayerImpl& layer) {
                             for (int i = 0; i < 10; ++i)
                                 layer.RemoveShapeObject(layer.GetShapeObjectAt(std::uint64_t{200}));
                         }),
              expected);
}

TEST(ShapeAccessManager, SourcesByName) {
    auto manager = ZR::Spatial::Shape::Services::impl::CreateShapeAccessManager();
    EXPECT_TRUE(manager->GetSourceNames().empty());
    EXPECT_FALSE(manager->HasSource("Cadastre"));
    {
        ZrTesting::LogCapture log;
        ZR_EXPECT_THROW_MESSAGE(manager->GetSource("Cadastre"), "Source Cadastre not found!");
        EXPECT_EQ(log.Joined("|"),
                  (std::vector<std::string>{
                      "7|ZR::Spatial::Shape::Services::impl::ShapeAccessManagerImpl::GetSource|Source Cadastre not "
                      "found!"}));
    }
    auto firstLayer = TenShapes();
    ShapeAccess first = Over(firstLayer);
    ShapeAccess second = Over(TenShapes());
    int ownUpdates = 0;
    second->SetLayerUpdatedCallback([&](ShapeLayer) { ++ownUpdates; });
    manager->AddSource("Cadastre", first);
    manager->AddSource("Cadastre", second);
    manager->AddSource("Roads", Over(TenShapes()));
    EXPECT_TRUE(manager->HasSource("Cadastre"));
    EXPECT_EQ(manager->GetSource("Cadastre").GetInterface().GetRaw(), first.GetInterface().GetRaw());
    auto names = manager->GetSourceNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Cadastre", "Roads"}));

    // The second source's own callback was replaced by the forwarder.
    second->FilterGeometry({{0, 0}, {1, 1}});
    ASSERT_TRUE(DrainLayerWorker());
    EXPECT_EQ(ownUpdates, 0);

    // A report after the manager is gone does nothing.
    manager = {};
    first->FilterGeometry({{0, 0}, {1, 1}});
    ASSERT_TRUE(DrainLayerWorker());
    EXPECT_EQ(first->GetShapeCount(), 10u);
}
