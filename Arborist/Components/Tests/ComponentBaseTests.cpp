/*
 * Checks the life cycle of a map component through a subclass that logs its hook calls: setup,
 * first activation, posted work, callbacks, service addresses and dispatch from another thread.
 * The fixture builds a new ComponentHost for each test, and the test makes its component on that
 * host. Queued calls run when the test thread pumps them with RunQueued or RunUntil, so a test can
 * look at the state both before and after the queue has run.
 */
#include "ComponentHost.h"

#include <ZrTesting/LogCapture.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using ComponentTests::ComponentHost;
using ComponentTests::RecordingComponent;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;
using ZrTesting::LogCapture;

class ComponentBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The host opens its window and graphics device in SetUp, so both variables must be in
        // place before the first test. The last argument, 1, replaces a value that is already set.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    }
    void SetUp() override { host = std::make_unique<ComponentHost>(); }
    // The host holds its components until here, when the test body's locals are already gone. A
    // callback that captured such a local by reference must not run during teardown.
    void TearDown() override { host.reset(); }

    std::unique_ptr<ComponentHost> host;
};

TEST_F(ComponentBase, InitializeRunsTheHooksInOrderAndLeavesThePanelHidden) {
    // Make(false) leaves Initialize to the test, because ExtraShortcuts is read while Initialize
    // runs.
    auto component = host->Make(false);
    bool standardShortcutsFirst = false;
    component->ExtraShortcuts = [&](CommandShortcuts* table) {
        // The map shortcuts are in the table before the component's own.
        BYTE keys[256] = {};
        SetKeyboardState(keys);
        // The first S must switch the drawing mode to 2; the second one switches it back, which
        // the check for mode 0 after Initialize relies on.
        standardShortcutsFirst = table->Execute('S') && component->GetShapeDrawing()->GetDrawingMode() == 2;
        table->Execute('S');
    };
    EXPECT_FALSE(component->GetShortcuts());
    component->Initialize();
    EXPECT_EQ(component->Calls,
              (std::vector<std::string>{"OnInitializeControls", "OnInitializeLayout", "OnInitializeShortcuts"}));
    EXPECT_TRUE(standardShortcutsFirst);
    EXPECT_TRUE(component->GetShortcuts());
    EXPECT_FALSE(component->GetWindow()->IsVisible());
    EXPECT_FALSE(IsWindowVisible(component->GetCanvasControl()->GetHandle()))
        << "the layout showed the canvas, Initialize hides it again";
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 0);
    EXPECT_EQ(component->GetWindow()->GetOrientation(), 1) << "a left-to-right panel";
}

TEST_F(ComponentBase, TheFirstActivationRunsOnceAfterActivateAndTheQueue) {
    auto component = host->Make();
    component->Calls.clear();
    host->Select(component);
    EXPECT_EQ(component->Count("OnFirstTimeActivate"), 0) << "not inside Activate";
    EXPECT_TRUE(component->IsFirstActivationPending());
    EXPECT_TRUE(component->GetWindow()->IsVisible());
    // A second activation before the queue ran posts nothing more.
    component->Activate();
    RunQueued();
    EXPECT_EQ(component->Count("OnFirstTimeActivate"), 1);
    EXPECT_FALSE(component->IsFirstActivationPending());
    const auto& calls = component->Calls;
    const auto first = std::find(calls.begin(), calls.end(), "OnFirstTimeActivate");
    const auto zoom = std::find(calls.begin(), calls.end(), "DefaultZoom");
    ASSERT_NE(zoom, calls.end());
    EXPECT_LT(first, zoom) << "the first activation runs before the main window's default zoom";
    // One OnActivate comes from Select and one from the direct Activate call; both are recorded
    // before the queue is pumped.
    EXPECT_EQ(std::count(calls.begin(), first, std::string("OnActivate")), 2);
    component->Deactivate();
    EXPECT_FALSE(component->GetWindow()->IsVisible());
    component->Activate();
    RunQueued();
    EXPECT_EQ(component->Count("OnFirstTimeActivate"), 1);
}

TEST_F(ComponentBase, PostSetsTheProgressBarBeforeTheWork) {
    auto component = host->Make();
    for (int steps : {0, 1, 2}) {
        SCOPED_TRACE(steps);
        std::atomic<int> done{0};
        std::atomic<bool> marquee{false};
        std::atomic<int> position{-1};
        component->Post("Naloga", steps, [&](Tasks::ContextExecution context, Concurrency::cancellation_token) {
            HWND bar = context->GetProgressWindow()->GetProgressBar()->GetHandle();
            marquee = (GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
            context.SetProgress(1);
            position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
            done = 1;
        });
        // The task writes to this iteration's locals by reference, so the loop waits until the
        // task manager has nothing running before they go out of scope. The task sets done last,
        // after marquee and position hold their results.
        ASSERT_TRUE(RunUntil([&] { return done.load() == 1 && (*host->Tasks)->GetRunningCount() == 0; }));
        EXPECT_EQ(marquee.load(), steps <= 1);
        if (steps == 2) {
            EXPECT_EQ(position.load(), 500) << "step 1 of the range 0..2";
        }
    }
}

TEST_F(ComponentBase, AnUnsetCallbackOnlyWarnsAndASetOneGetsItsArguments) {
    auto component = host->Make();
    {
        LogCapture capture;
        component->RunRemoteCommands({{"zr run", false}});
        component->RequestLayoutUpdate();
        const auto lines = LogCapture::Lines();
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& line : lines) {
            EXPECT_EQ(line.Level, Platform::Logger::LevelWarn);
            EXPECT_EQ(line.Message, "Callback not set!");
            EXPECT_EQ(line.Function, "Arb::Components::impl::InvokeCallback");
        }
    }
    std::vector<std::string> received;
    component->SetRemoteCommandCallback([&](const std::vector<Tarsel::CommandItem>& commands) {
        for (const auto& c : commands)
            received.push_back(c.command);
        return std::string("task-1");
    });
    int year = 0;
    component->SetProductYearCallback([&](int y) { year = y; });
    // For 2024 the first lambda would store 2024 and this one stores 2025, so the result tells
    // which of them ran.
    component->SetProductYearCallback([&](int y) { year = y + 1; });
    Geometry::BoundingBox<Geometry::Point2<double>> area{};
    component->SetOpenViewer3DForAreaCallback([&](auto box) { area = box; });
    LogCapture capture;
    component->RunRemoteCommands({{"a", false}, {"b", true}});
    component->ApplyProductYear(2024);
    component->OpenViewer3DForArea({{1, 2}, {3, 4}});
    EXPECT_EQ(received, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(year, 2025) << "a later setter replaces the callback";
    EXPECT_EQ(area.max.y, 4);
    EXPECT_TRUE(LogCapture::Lines().empty());
}

TEST_F(ComponentBase, TheServiceUrlIsTheConfiguredAddressFollowedByThePath) {
    auto component = host->Make();
    EXPECT_EQ(component->GetServiceUrl("x"), "https://localhost:44312/api/x");
    // The path is appended unchanged: a leading slash is kept and gives two in a row, and an empty
    // path leaves the bare address.
    EXPECT_EQ(component->GetServiceUrl("/x"), "https://localhost:44312/api//x");
    EXPECT_EQ(component->GetServiceUrl(""), "https://localhost:44312/api/");
}

TEST_F(ComponentBase, DispatchRunsOnTheUserInterfaceThreadLater) {
    auto component = host->Make();
    std::atomic<int> ran{0};
    std::thread worker([&] { component->Dispatch([&] { ran = ran + 1; }); });
    worker.join();
    // The worker has finished, yet this thread has not pumped its queue since, so the counter must
    // still be 0. RunUntil then pumps until the call has run.
    EXPECT_EQ(ran.load(), 0);
    ASSERT_TRUE(RunUntil([&] { return ran.load() == 1; }));
}

} // namespace
