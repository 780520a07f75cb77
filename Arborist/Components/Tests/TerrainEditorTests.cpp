// The terrain editor as the user draws with it while the server is slow to give heights: the
// clicks that come meanwhile wait for their turn.

#include "EditorsFixture.h"

#include <Arb/Components/Editors/DtmEditorComponent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arb::Components::impl::DtmEditorComponentImpl;
using EditorTests::EditorsPostgres;
using EditorTests::ShapeObject;

// Corners clicked while the first one's height is still asked: each comes after the one before,
// as they were clicked (handled inside the wait, a later corner went in before an earlier one and
// the polygon crossed itself).
TEST_P(EditorsPostgres, CornersClickedWhileAHeightIsAskedFollowInTheirOrder) {
    auto editor = MakeEditor<DtmEditorComponentImpl>();
    const auto& layer = editor->GetEditedLayer();
    ASSERT_FALSE(layer.IsEmpty());
    editor->GetShapeDrawing()->SetDrawingMode(1);
    const Geometry::Point2<int> corners[] = {{400, 500}, {600, 500}, {600, 300}, {400, 300}};
    std::vector<Geometry::Point3<double>> worlds;
    for (const auto& corner : corners)
        worlds.push_back(editor->ScreenToWorld(corner));
    // The first corner's height comes half a second late.
    Server->ClearRequests();
    static_cast<void>(editor->AdjustInputPoint(worlds[0]));
    const auto asked = Server->Requests();
    ASSERT_EQ(asked.size(), 1u);
    ConfigureMore("\"GET " + asked[0].Path + R"(": {"status": 200, "body": "\"310.0\"", "delayMs": 500})");
    // The clicks wait in the queue, as the server sends them to a busy program.
    HWND canvas = editor->GetCanvasControl()->GetHandle();
    // A plain click first gives the map the focus, as the user's does.
    editor->GetCanvasControl()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 200));
    editor->GetCanvasControl()->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(300, 200));
    PostMessageW(canvas, WM_KEYDOWN, VK_CONTROL, 1);
    for (const auto& corner : corners) {
        const LPARAM at = MAKELPARAM(corner.x, corner.y);
        PostMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
        PostMessageW(canvas, WM_LBUTTONUP, MK_CONTROL, at);
    }
    const LPARAM last = MAKELPARAM(corners[3].x, corners[3].y);
    PostMessageW(canvas, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, last);
    PostMessageW(canvas, WM_RBUTTONUP, MK_CONTROL, last);
    PostMessageW(canvas, WM_KEYUP, VK_CONTROL, 0xC0000001);
    ComponentTests::RunUntil([] { return false; }, 3000);
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    auto* drawn = dynamic_cast<ShapeObject*>(layer->GetShapeObjectAt(0));
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->Parts.size(), 1u);
    const auto& ring = drawn->Parts[0].Points;
    std::string points;
    for (const auto& point : ring)
        points += " (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
    ASSERT_EQ(ring.size(), 5u) << points;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_NEAR(ring[i].x, worlds[i % 4].x, 1e-6) << i << points;
        EXPECT_NEAR(ring[i].y, worlds[i % 4].y, 1e-6) << i << points;
    }
}

} // namespace
