// Pointer and key handling of the shape drawing: picking, new objects, inserted and split
// vertices, selections, moves and rotations with their undo steps.
#include "DrawingTestSupport.h"

#include <cmath>

using namespace DrawingTesting;

namespace {

// These are bit masks of what is held during an event: 0x8 is Ctrl, 0x1 the left button and 0x4
// Shift, so 0x9 is 0x8 | 0x1 and 0xC is 0x8 | 0x4.
constexpr std::uint32_t Ctrl = 0x8;
constexpr std::uint32_t CtrlLeft = 0x9;
constexpr std::uint32_t CtrlShift = 0xC;

class PointerTest : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        // The tolerance is a static member shared by all drawings in the process, so it is read
        // before it is overwritten and put back in TearDown; otherwise later tests would pick with
        // 1.0. At 1.0 a pointer 0.5 from a vertex or segment hits it, and one 2 away misses.
        previousTolerance = ShapeDrawingImpl::pickTolerance;
        ShapeDrawingImpl::pickTolerance = 1.0;
    }
    void TearDown() override {
        ShapeDrawingImpl::pickTolerance = previousTolerance;
        DrawingTest::TearDown();
    }
    // An edited layer under edit.
    Core::Ptr<ShapeLayerImpl> Edited(std::int32_t type, const char* name) {
        // Going by the geometry the tests add, type 1 holds points, 2 lines and 3 polygons. The
        // layer is added to the drawing before it is selected for editing.
        auto layer = Layer(type, name);
        drawing->AddShapeLayer(AsLayer(layer));
        drawing->SelectLayer(AsLayer(layer));
        return layer;
    }
    // The ring is closed: five points for four corners, the last equal to the first. It runs
    // counterclockwise from the lower left, so index 0 and index 2 are opposite corners.
    static std::vector<Point> Square(double x, double y, double size) {
        return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}, {x, y, 0}};
    }

    double previousTolerance = 0.0;
};

// The edge x = 10 joins points 1 and 2 of the left ring and points 3 and 4 of the right one, which
// runs along it the other way. The new vertex goes between these ends, hence index 2 on the left
// and index 4 on the right.
TEST_F(PointerTest, InsertPointOnSharedEdgeReachesBothPolygonsAndOneUndoRemovesIt) {
    auto layer = Edited(3, "Parcels");
    ShapeObjectImpl* left = Add(*layer, Square(0, 0, 10));
    ShapeObjectImpl* right = Add(*layer, {{10, 0, 0}, {20, 0, 0}, {20, 10, 0}, {10, 10, 0}, {10, 0, 0}});
    drawing->SetDrawingMode(4);
    ASSERT_EQ(drawing->GetSnapMode(), 3);
    // The move fills the hover list with one segment per polygon. The press then puts the vertex
    // at the foot of the perpendicular, (10, 5), not at the pointer, which is 0.5 off the edge.
    drawing->OnMouseMove(Ctrl, {10.5, 5, 0});
    ASSERT_EQ(drawing->GetHoverSegments().size(), 2u);
    drawing->OnLeftButtonDown(CtrlLeft, {10.5, 5, 0});
    ASSERT_EQ(left->Parts[0].Points.size(), 6u);
    ASSERT_EQ(right->Parts[0].Points.size(), 6u);
    EXPECT_EQ(left->Parts[0].Points[2], (Point{10, 5, 0}));
    EXPECT_EQ(right->Parts[0].Points[4], (Point{10, 5, 0}));
    EXPECT_EQ(drawing->GetActionManager().GetUndoChain().size(), 1u);
    drawing->Undo();
    EXPECT_EQ(left->Parts[0].Points, Square(0, 0, 10));
    EXPECT_EQ(right->Parts[0].Points.size(), 5u);
}

TEST_F(PointerTest, SegmentTwoTolerancesAwayIsNotHovered) {
    auto layer = Edited(2, "Lines");
    Add(*layer, {{0, 0, 0}, {10, 0, 0}});
    drawing->SetDrawingMode(4);
    drawing->OnMouseMove(Ctrl, {5, 2, 0});
    EXPECT_TRUE(drawing->GetHoverSegments().empty());
    drawing->OnMouseMove(Ctrl, {5, 0.9, 0});
    ASSERT_EQ(drawing->GetHoverSegments().size(), 1u);
    EXPECT_EQ(drawing->GetHoverSegments()[0].nearest, (Point{5, 0, 0}));
}

TEST_F(PointerTest, SharedVertexMovesOnBothLinesAndOnlyTheFirstWhenDetached) {
    // Both passes run on the same drawing, so each has to end with the transform mode off and the
    // layers removed; otherwise the lines of the first pass would be hovered again in the second.
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "snap mode 4" : "snap mode 1");
        auto layer = Edited(2, "Lines");
        ShapeObjectImpl* a = Add(*layer, {{0, 0, 0}, {5, 0, 0}});
        ShapeObjectImpl* b = Add(*layer, {{5, 0, 0}, {5, 5, 0}});
        drawing->SetTransformMode(1);
        if (detached)
            drawing->SetSnapMode(4);
        drawing->OnMouseMove(Ctrl, {5.2, 0.1, 0});
        ASSERT_EQ(drawing->GetHoverPoints().size(), 2u);
        drawing->OnLeftButtonDown(CtrlLeft, {5.2, 0.1, 0});
        // The vertices shift by the pointer's offset since the press, (1, 1), and do not jump to
        // the pointer: (5, 0) becomes (6, 1), not (6.2, 1.1).
        drawing->OnMouseMove(CtrlLeft, {6.2, 1.1, 0});
        const Point moved{6, 1, 0};
        const Point kept{5, 0, 0};
        // In snap mode 4 just the first hovered vertex moves. The order of the hover list is not
        // taken for granted: the test looks up which line comes first and expects the other to
        // stay at (5, 0).
        const bool firstIsA = drawing->GetHoverPoints()[0].object.GetRaw() == AsObject(a).GetRaw();
        if (!detached) {
            EXPECT_EQ(a->Parts[0].Points[1], moved);
            EXPECT_EQ(b->Parts[0].Points[0], moved);
        } else {
            EXPECT_EQ(a->Parts[0].Points[1], firstIsA ? moved : kept);
            EXPECT_EQ(b->Parts[0].Points[0], firstIsA ? kept : moved);
        }
        // One step restores the state before the whole drag.
        drawing->Undo();
        EXPECT_EQ(a->Parts[0].Points[1], kept);
        EXPECT_EQ(b->Parts[0].Points[0], kept);
        drawing->SetTransformMode(0);
        drawing->RemoveAllShapeLayers();
    }
}

TEST_F(PointerTest, NewPolygonIsARingThatGrowsBeforeItsClosingPointAndARightPressEndsAndSelectsIt) {
    auto layer = Edited(3, "Parcels");
    drawing->SetDrawingMode(1);
    drawing->OnLeftButtonDown(CtrlLeft, {0, 0, 0});
    // The drawing hands out an interface, so the cast is needed to read the parts. The pointer is
    // still used after the drawing has let go of the object, which works because the layer keeps
    // it.
    ShapeObjectImpl* drawn = dynamic_cast<ShapeObjectImpl*>(drawing->GetDrawnObject().Get());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {0, 0, 0}}));
    drawing->OnLeftButtonDown(CtrlLeft, {10, 0, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {10, 10, 0});
    EXPECT_EQ(drawn->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}}));
    // The insertion, then one geometry step per further point.
    EXPECT_EQ(drawing->GetActionManager().GetUndoChain().size(), 3u);
    drawing->OnRightButtonDown();
    EXPECT_TRUE(drawing->IsDrawnObjectEmpty());
    ASSERT_EQ(layer->GetSelectedShapeObjectCount(), 1u);
    EXPECT_EQ(layer->GetSelectedShapeObjects()[0], drawn);
}

TEST_F(PointerTest, InsertObjectPressSnapsByTheSnapMode) {
    auto layer = Edited(2, "Lines");
    Add(*layer, {{0, 0, 0}, {10, 0, 0}});
    drawing->SetDrawingMode(1);
    // Detached snapping places the point at the pointer.
    drawing->SetSnapMode(4);
    // The pointer is 0.5 from the vertex (0, 0), near enough to snap, so a press that took the
    // vertex would show up as (0, 0).
    drawing->OnMouseMove(Ctrl, {0.3, 0.4, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {0.3, 0.4, 0});
    auto* drawn = dynamic_cast<ShapeObjectImpl*>(drawing->GetDrawnObject().Get());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->Parts[0].Points[0], (Point{0.3, 0.4, 0}));
    // Vertex snapping takes the hovered vertex.
    drawing->SetSnapMode(1);
    // The distance to (10, 0) is again 0.5, but now the press takes the vertex. The move comes
    // first because it finds the hovered vertex.
    drawing->OnMouseMove(Ctrl, {9.6, 0.3, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {9.6, 0.3, 0});
    EXPECT_EQ(drawn->Parts[0].Points.back(), (Point{10, 0, 0}));
}

TEST_F(PointerTest, DraggingTwoSelectedObjectsMovesBothAndOneUndoRestoresThem) {
    auto layer = Edited(3, "Parcels");
    ShapeObjectImpl* a = Add(*layer, Square(0, 0, 2));
    ShapeObjectImpl* b = Add(*layer, Square(10, 10, 2));
    layer->SelectShapeObject(a, false);
    layer->SelectShapeObject(b, false);
    drawing->SetTransformMode(3);
    drawing->OnLeftButtonDown(CtrlLeft, {1, 1, 0});
    // Two moves check that the drag counts from the press: (1, 1) to (4, 5) is an offset of (3,
    // 4), so (0, 0) ends at (3, 4). Adding each offset to points already moved would give (4, 6).
    drawing->OnMouseMove(CtrlLeft, {2, 3, 0});
    drawing->OnMouseMove(CtrlLeft, {4, 5, 0});
    EXPECT_EQ(a->Parts[0].Points, Square(3, 4, 2));
    EXPECT_EQ(b->Parts[0].Points, Square(13, 14, 2));
    drawing->Undo();
    EXPECT_EQ(a->Parts[0].Points, Square(0, 0, 2));
    EXPECT_EQ(b->Parts[0].Points, Square(10, 10, 2));
}

TEST_F(PointerTest, RotationTurnsAboutTheCentreAndDoesNothingWithoutOne) {
    auto layer = Edited(2, "Lines");
    ShapeObjectImpl* line = Add(*layer, {{0, 0, 0}, {4, 0, 0}});
    layer->SelectShapeObject(line, false);
    drawing->SetTransformMode(4);
    // The centre is (2, 0). Seen from it the press lies at 0 degrees and the move at 90, so the
    // line makes a quarter turn: the first point's offset (-2, 0) becomes (0, -2), giving (2, -2),
    // and the second point lands on (2, 2).
    drawing->OnLeftButtonDown(CtrlLeft, {5, 0, 0});
    drawing->OnMouseMove(CtrlLeft, {2, 3, 0});
    // A straight line has no area: it turns about its middle.
    ASSERT_EQ(line->Parts[0].Points.size(), 2u);
    EXPECT_NEAR(line->Parts[0].Points[0].x, 2.0, 1e-12);
    EXPECT_NEAR(line->Parts[0].Points[0].y, -2.0, 1e-12);
    EXPECT_NEAR(line->Parts[0].Points[1].x, 2.0, 1e-12);
    EXPECT_NEAR(line->Parts[0].Points[1].y, 2.0, 1e-12);
    // Selected objects without points give no centre: nothing turns, nothing breaks.
    drawing->SetTransformMode(0);
    layer->DeselectAllShapeObjects();
    ShapeObjectImpl* empty = Add(*layer, {{7, 7, 0}, {8, 8, 0}});
    // Emptied after it was added, the object can still be selected but has nothing to take a
    // centre from.
    empty->RemoveAllParts();
    layer->SelectShapeObject(empty, false);
    drawing->SetTransformMode(4);
    drawing->OnLeftButtonDown(CtrlLeft, {5, 0, 0});
    drawing->OnMouseMove(CtrlLeft, {2, 3, 0});
    EXPECT_TRUE(empty->Parts.empty());
    for (const Point& p : line->Parts[0].Points)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(PointerTest, SplittingAtAnEndVertexChangesNothingButRecordsAStep) {
    auto layer = Edited(2, "Lines");
    ShapeObjectImpl* line = Add(*layer, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}});
    drawing->SetDrawingMode(5);
    // The snap mode is set after the drawing mode, here and in the other tests, so that switching
    // the mode cannot replace it.
    drawing->SetSnapMode(1);
    drawing->OnMouseMove(Ctrl, {0.1, 0.1, 0});
    ASSERT_FALSE(drawing->GetHoverPoints().empty());
    // Cutting at (0, 0) would leave a piece of a single point, so the line stays whole, yet the
    // press still adds a step to the undo chain.
    drawing->OnLeftButtonDown(CtrlLeft, {0.1, 0.1, 0});
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(line->Parts[0].Points.size(), 3u);
    EXPECT_EQ(drawing->GetActionManager().GetUndoChain().size(), 1u);

    // At the middle vertex the line becomes two; one undo joins it again.
    drawing->OnMouseMove(Ctrl, {5.1, 0.1, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {5.1, 0.1, 0});
    // Both halves keep the cut vertex (5, 0). The existing object becomes the first half, so the
    // pointer to it stays usable, and the second half is a new object at index 1. Undo then takes
    // back this cut alone, not the step recorded before it.
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {5, 0, 0}}));
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{1})->Parts[0].Points, (std::vector<Point>{{5, 0, 0}, {10, 0, 0}}));
    drawing->Undo();
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(line->Parts[0].Points.size(), 3u);
}

TEST_F(PointerTest, SplittingAtASegmentPointCutsTheLine) {
    auto layer = Edited(2, "Lines");
    ShapeObjectImpl* line = Add(*layer, {{0, 0, 0}, {10, 0, 0}});
    drawing->SetDrawingMode(5);
    drawing->OnMouseMove(Ctrl, {4, 0.5, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {4, 0.5, 0});
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{1})->Parts[0].Points, (std::vector<Point>{{4, 0, 0}, {10, 0, 0}}));
    // The cut point was no vertex before, so undoing has to remove it as well: the line returns to
    // two points, not three.
    drawing->Undo();
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {10, 0, 0}}));
}

TEST_F(PointerTest, ShiftRectanglesTogglePointsAndObjects) {
    auto layer = Edited(1, "Poles");
    ShapeObjectImpl* first = Add(*layer, {{0, 0, 0}});
    ShapeObjectImpl* second = Add(*layer, {{5, 0, 0}});
    const ShapeDrawingImpl::Rectangle around{{-1, -1}, {6, 1}};

    drawing->SetDrawingMode(3);
    // This rectangle covers only the pole at (0, 0). The next one, passed with false, covers both
    // poles and toggles them, so the first drops out and the second comes in.
    drawing->SelectPointsInRectangle({{-1, -1}, {1, 1}}, true);
    ASSERT_EQ(drawing->GetSelectedPoints().size(), 1u);
    drawing->SelectPointsInRectangle(around, false);
    ASSERT_EQ(drawing->GetSelectedPoints().size(), 1u);
    EXPECT_EQ(drawing->GetSelectedPoints()[0].object.GetRaw(), AsObject(second).GetRaw());
    ShapeObjectImpl::PointInfo info;
    first->GetPointInfo(0, 0, info);
    // Flags[2] mirrors the selection of the point, so toggling has to update the object as well as
    // the drawing's list.
    EXPECT_EQ(info.Flags[2], 0);
    second->GetPointInfo(0, 0, info);
    EXPECT_EQ(info.Flags[2], 1);

    drawing->SetDrawingMode(2);
    layer->DeselectAllShapeObjects();
    drawing->SelectObjectsInRectangle({{-1, -1}, {1, 1}}, true);
    drawing->SelectObjectsInRectangle(around, false);
    ASSERT_EQ(layer->GetSelectedShapeObjectCount(), 1u);
    EXPECT_EQ(layer->GetSelectedShapeObjects()[0], second);
}

TEST_F(PointerTest, PressesSelectObjectsAndPoints) {
    auto layer = Edited(2, "Lines");
    ShapeObjectImpl* a = Add(*layer, {{0, 0, 0}, {5, 0, 0}});
    ShapeObjectImpl* b = Add(*layer, {{0, 5, 0}, {5, 5, 0}});
    drawing->SetDrawingMode(2);
    drawing->OnMouseMove(Ctrl, {0.2, 0.1, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {0.2, 0.1, 0});
    ASSERT_EQ(layer->GetSelectedShapeObjects(), (std::vector<ShapeObjectImpl*>{a}));
    drawing->OnMouseMove(CtrlShift, {0.2, 5.1, 0});
    // The mask is 0xD, with Shift and the left button; Shift makes the press add b and keep a.
    drawing->OnLeftButtonDown(CtrlShift | 0x1, {0.2, 5.1, 0});
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 2u);

    drawing->SetDrawingMode(3);
    drawing->OnMouseMove(Ctrl, {5.1, 5.1, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {5.1, 5.1, 0});
    ASSERT_EQ(drawing->GetSelectedPoints().size(), 1u);
    EXPECT_EQ(drawing->GetSelectedPoints()[0].object.GetRaw(), AsObject(b).GetRaw());
    EXPECT_EQ(drawing->GetSelectedPoints()[0].point, 1);
}

TEST_F(PointerTest, RightReleaseAsksTheContextHandlerAndIsFalseWithoutOne) {
    auto layer = Edited(3, "Parcels");
    ShapeObjectImpl* square = Add(*layer, Square(0, 0, 10));
    EXPECT_FALSE(drawing->OnRightButtonUp(0, {5, 5, 0}));
    ZR::Interfaces::IShapeObject* seenObject = nullptr;
    ZR::Interfaces::IShapeLayer* seenLayer = nullptr;
    // The handler captures the two local pointers by reference and stays stored in the drawing, so
    // it must not be called once this test body has returned.
    drawing->contextHandler = [&](ShapeDrawingImpl* self, ZR::Interfaces::IShapeObject* object,
                                  ZR::Interfaces::IShapeLayer* under) {
        EXPECT_EQ(self, drawing.GetRaw());
        seenObject = object;
        seenLayer = under;
        return true;
    };
    EXPECT_TRUE(drawing->OnRightButtonUp(0, {5, 5, 0}));
    EXPECT_EQ(seenObject, AsObject(square).GetRaw());
    EXPECT_EQ(seenLayer, AsLayer(layer).GetRaw());
    // Outside every extent: neither.
    EXPECT_TRUE(drawing->OnRightButtonUp(0, {50, 50, 0}));
    // The handler is called with null arguments rather than skipped: the pointers still held the
    // square and its layer, and only a new call can reset them.
    EXPECT_EQ(seenObject, nullptr);
    EXPECT_EQ(seenLayer, nullptr);
}

TEST_F(PointerTest, ScaleDragGrowsTheSelectedBox) {
    auto layer = Edited(3, "Parcels");
    ShapeObjectImpl* square = Add(*layer, Square(0, 0, 2));
    layer->SelectShapeObject(square, false);
    drawing->SetTransformMode(5);
    drawing->OnLeftButtonDown(CtrlLeft, {2, 2, 0});
    // The offset (2, 1) takes the box from 2 by 2 to 4 by 3 around its unchanged centre (1, 1).
    drawing->OnMouseMove(CtrlLeft, {4, 3, 0});
    // Half the offset on each side: x by 1, y by 0.5.
    EXPECT_EQ(square->Parts[0].Points[0], (Point{-1, -0.5, 0}));
    EXPECT_EQ(square->Parts[0].Points[2], (Point{3, 2.5, 0}));
}

TEST_F(PointerTest, SpaceSnappingPicksByHeightAndPlanSnappingKeepsBoth) {
    auto layer = Edited(1, "Poles");
    Add(*layer, {{1, 1, 0}});
    ShapeObjectImpl* high = Add(*layer, {{1, 1, 0.5}});
    drawing->SetDrawingMode(3);
    // In plan both poles are 0.2 from the pointer. With height the low one is about 0.63 away and
    // the high one about 0.22. Both are within the tolerance, so snap mode 2 has to keep the
    // nearest, not just filter by distance.
    drawing->OnMouseMove(Ctrl, {1.2, 1, 0.6});
    EXPECT_EQ(drawing->GetHoverPoints().size(), 2u);
    drawing->SetSnapMode(2);
    drawing->OnMouseMove(Ctrl, {1.2, 1, 0.6});
    ASSERT_EQ(drawing->GetHoverPoints().size(), 1u);
    EXPECT_EQ(drawing->GetHoverPoints()[0].object.GetRaw(), AsObject(high).GetRaw());
}

TEST_F(PointerTest, SegmentDragTakesTheAttachedVerticesUnlessDetached) {
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "snap mode 4" : "snap mode 1");
        auto layer = Edited(2, "Lines");
        ShapeObjectImpl* span = Add(*layer, {{0, 0, 0}, {10, 0, 0}});
        ShapeObjectImpl* branch = Add(*layer, {{10, 0, 0}, {10, 10, 0}});
        drawing->SetTransformMode(1);
        if (detached)
            drawing->SetSnapMode(4);
        // The start of branch coincides with the segment's end (10, 0) and is therefore listed as
        // attached. The list is filled in both passes, so the snap mode makes its difference in
        // the drag.
        drawing->OnMouseMove(Ctrl, {5, 0.5, 0});
        ASSERT_EQ(drawing->GetHoverSegments().size(), 1u);
        ASSERT_EQ(drawing->GetAttachedPoints().size(), 1u);
        EXPECT_EQ(drawing->GetAttachedPoints()[0].object.GetRaw(), AsObject(branch).GetRaw());
        drawing->OnLeftButtonDown(CtrlLeft, {5, 0.5, 0});
        drawing->OnMouseMove(CtrlLeft, {5, 2.5, 0});
        EXPECT_EQ(span->Parts[0].Points, (std::vector<Point>{{0, 2, 0}, {10, 2, 0}}));
        EXPECT_EQ(branch->Parts[0].Points[0], detached ? (Point{10, 0, 0}) : (Point{10, 2, 0}));
        drawing->Undo();
        EXPECT_EQ(span->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {10, 0, 0}}));
        EXPECT_EQ(branch->Parts[0].Points[0], (Point{10, 0, 0}));
        drawing->SetTransformMode(0);
        drawing->RemoveAllShapeLayers();
    }
}

TEST_F(PointerTest, ANewObjectSnappedToASegmentJoinsItThroughANewVertex) {
    auto layer = Edited(2, "Lines");
    ShapeObjectImpl* span = Add(*layer, {{0, 0, 0}, {10, 0, 0}});
    drawing->SetDrawingMode(1);
    drawing->SetSnapMode(3);
    drawing->OnMouseMove(Ctrl, {5, 0.5, 0});
    // The press lands on the foot (5, 0) and also inserts that point into span, so the two lines
    // share a real vertex.
    drawing->OnLeftButtonDown(CtrlLeft, {5, 0.5, 0});
    auto* drawn = dynamic_cast<ShapeObjectImpl*>(drawing->GetDrawnObject().Get());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->Parts[0].Points[0], (Point{5, 0, 0}));
    EXPECT_EQ(span->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}));
    // The insertion and the vertex, as two steps.
    EXPECT_EQ(drawing->GetActionManager().GetUndoChain().size(), 2u);
}

TEST_F(PointerTest, CtrlShowsThePreviewAndItsReleaseClearsIt) {
    Edited(2, "Spans");
    drawing->SetDrawingMode(1);
    drawing->OnLeftButtonDown(CtrlLeft, {0, 0, 0});
    drawing->OnMouseMove(Ctrl, {3, 4, 0});
    drawing->OnKeyUp(17);
    EXPECT_TRUE(drawing->GetInfoText().empty());
    EXPECT_EQ(drawing->GetLineSketchLayer()->GetShapeObjectCount(), 0);
    // No mouse move comes in between, so the key press has to rebuild the preview from the pointer
    // position the drawing remembers.
    drawing->OnKeyDown(17);
    EXPECT_FALSE(drawing->GetInfoText().empty());
    EXPECT_EQ(drawing->GetLineSketchLayer()->GetShapeObjectCount(), 1);
    // Other keys do nothing.
    drawing->OnKeyUp(16);
    EXPECT_FALSE(drawing->GetInfoText().empty());
}

TEST_F(PointerTest, WithoutASelectionTheHoveredObjectMovesTurnsAndScales) {
    auto layer = Edited(3, "Parcels");
    ShapeObjectImpl* square = Add(*layer, Square(0, 0, 2));
    ShapeObjectImpl* other = Add(*layer, Square(20, 20, 2));
    // Move: the object of the hovered vertex follows the pointer.
    drawing->SetTransformMode(3);
    // The pointer is about 0.22 from the corner (2, 0), which makes this square the object to act
    // on; the other one is far away and must stay.
    drawing->OnMouseMove(Ctrl, {2.2, 0.1, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {2.2, 0.1, 0});
    drawing->OnMouseMove(CtrlLeft, {3.2, 1.1, 0});
    EXPECT_EQ(square->Parts[0].Points, Square(1, 1, 2));
    EXPECT_EQ(other->Parts[0].Points, Square(20, 20, 2));
    drawing->Undo();
    EXPECT_EQ(square->Parts[0].Points, Square(0, 0, 2));
    // Turn: a quarter about the centre of its first part.
    drawing->SetTransformMode(4);
    // The hover is set up again before each transform. Seen from the centre (1, 1) the press is at
    // 0 degrees and the move at 90, so the corner (0, 0) goes to (2, 0).
    drawing->OnMouseMove(Ctrl, {2.2, 0.1, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {2, 1, 0});
    drawing->OnMouseMove(CtrlLeft, {1, 2, 0});
    EXPECT_NEAR(square->Parts[0].Points[0].x, 2.0, 1e-12);
    EXPECT_NEAR(square->Parts[0].Points[0].y, 0.0, 1e-12);
    drawing->Undo();
    EXPECT_EQ(square->Parts[0].Points, Square(0, 0, 2));
    // Scale: its own box grows by half the offset on each side.
    drawing->SetTransformMode(5);
    drawing->OnMouseMove(Ctrl, {2.2, 0.1, 0});
    drawing->OnLeftButtonDown(CtrlLeft, {2, 2, 0});
    drawing->OnMouseMove(CtrlLeft, {4, 4, 0});
    EXPECT_EQ(square->Parts[0].Points[0], (Point{-1, -1, 0}));
    EXPECT_EQ(square->Parts[0].Points[2], (Point{3, 3, 0}));
    EXPECT_EQ(other->Parts[0].Points, Square(20, 20, 2));
}

} // namespace
