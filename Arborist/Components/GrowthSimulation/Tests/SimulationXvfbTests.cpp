// The growth-simulation work mode in the host window on a real X server, with the ribbon of
// the test markup: its pane, the areas on the map and in the shape view, a preview, the
// picture against a stored one.

#include "GrowthTestSupport.h"

#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace GrowthTests;

class GrowthSimulationXvfb : public ZrTesting::XServerTest<GrowthFixture> {
protected:
    static void SetUpTestSuite() {
        StartXServer({.screen = "1280x800x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        Shown = true;
        RealRibbon = true;
        GrowthFixture::SetUpTestSuite();
    }
    void SetUp() override {
        ZRUser_SetSystemDpi(96);
        XServerTest::SetUp();
    }
    void TearDown() override {
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }
};

TEST_F(GrowthSimulationXvfb, ThePaneListsAndDrawsTheAreasAndAPreview) {
    component->SetLayoutUpdateCallback([&] {
        component->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30 - host->ContentTop,
                                              nullptr);
    });
    host->Select(component);
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return host->DefaultZooms == 1; }));
    EXPECT_TRUE(component->IsHeightItemShown());

    // The shape view 300 pixels wide at 96 DPI on the left, the canvas beside it.
    RECT view{}, canvas{};
    GetWindowRect(component->GetShapeView().GetHandle(), &view);
    GetWindowRect(component->GetCanvasControl()->GetHandle(), &canvas);
    EXPECT_EQ(view.right - view.left, 300);
    EXPECT_EQ(canvas.left, view.right);
    EXPECT_EQ(canvas.right - canvas.left, ComponentHost::Width - 300);

    component->ZoomToExtent({{499995.0, 99995.0}, {500045.0, 100045.0}});
    // The map base runs no layer loader of its own: the geometry is rebuilt here, as the
    // program's loader thread does every 25 ms.
    component->GetShapeRenderer()->RebuildPendingObjects();
    component->GetOverlapLayer()->SelectShapeObject(Area("new2021"), false);
    component->LoadPreview("New_", 8);
    component->GetShapeRenderer()->RebuildPendingObjects();
    ASSERT_EQ(Drawn().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        component->GetCanvasControl()->Draw();
        ComponentTests::RunQueued(5);
    }
    ZrTesting::ExpectLooksLike(m_display, ZRUser_GetNativeWindow(host->Window()),
                               std::string(ZR_TEST_PICTURES) + "/growth_preview.png");

    component->Deactivate();
    EXPECT_FALSE(component->IsHeightItemShown());
}

} // namespace
