// Refresh of the renderers, support layers, draw order, display CRS, the snap of
// selected vertices and the vertex and segment references.
#include "DrawingTestSupport.h"

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Structures/Style.h>

#include <cmath>

using namespace DrawingTesting;
using ZR::Spatial::Drawing::PointRef;
using ZR::Spatial::Drawing::SegmentRef;
using ZR::Structures::_STYLE;
namespace Types = ZR::Api::Spatial::AttributeTypes;

namespace {

// Gives the implementation behind a layer interface, or null when the pointer is empty or of
// another class.
ShapeLayerImpl* Impl(const ShapeDrawingImpl::LayerPtr& layer) { return dynamic_cast<ShapeLayerImpl*>(layer.Get()); }

// The pending flag of the layer's object in the renderer; -1 without an object.
std::int32_t Pending(RecordingRenderer& renderer, ShapeLayerImpl* layer) {
    // As the tests below use it, the flag is 1 once RebuildPendingObjects has run and goes to 0
    // when a refresh is requested.
    LayerObject* object = renderer.FindLayerObject(layer);
    return object != nullptr ? object->GetPendingFlag() : -1;
}

} // namespace

// Checks which layers UpdateAllLayers reaches: the edited ones and the overlays, but neither
// support nor sketch layers.
TEST_F(DrawingTest, UpdateAllLayersRefreshesTheEditedLayers) {
    Initialize(2);
    auto a = Layer(3, "a");
    auto b = Layer(2, "b");
    Add(*a, Triangle(0, 0));
    Add(*b, {{0, 0, 0}, {3, 3, 0}});
    drawing->AddShapeLayer(AsLayer(a));
    drawing->AddShapeLayer(AsLayer(b));
    auto support = Layer(2, "support");
    drawing->AddSupportLayer(AsLayer(support));
    // The support layer is not counted among the drawing's layers, yet the renderer holds it in
    // its own list.
    EXPECT_EQ(drawing->GetLayerCount(), 2);
    EXPECT_EQ(renderers[0]->SupportLayers().back(), support.GetRaw());
    // Brings the flags to 1 first; otherwise a 0 after the update would not prove that the update
    // set it.
    for (const auto& renderer : renderers)
        renderer->RebuildPendingObjects();
    ASSERT_EQ(Pending(*renderers[0], a.GetRaw()), 1);
    ASSERT_EQ(Pending(*renderers[0], support.GetRaw()), 1);
    // A renderer that lost the object of an edited layer gets a new one.
    renderers[1]->RemoveLayerObject(b.GetRaw());
    for (const auto& renderer : renderers)
        renderer->calls.clear();
    drawing->UpdateAllLayers();
    for (const auto& renderer : renderers) {
        EXPECT_EQ(Pending(*renderer, a.GetRaw()), 0);
        EXPECT_EQ(Pending(*renderer, b.GetRaw()), 0);
        EXPECT_EQ(Pending(*renderer, support.GetRaw()), 1);
        EXPECT_EQ(Pending(*renderer, Impl(drawing->GetPointSketchLayer())), 1);
    }
    // Only the renderer that lost its object creates one, and only for that layer; the other
    // reuses what it has.
    EXPECT_EQ(renderers[1]->CallsOf("Create"), (std::vector<RecordingRenderer::Call>{{"Create", b.GetRaw()}}));
    EXPECT_TRUE(renderers[0]->CallsOf("Create").empty());

    // Overlays are refreshed after the edited layers.
    auto overlay = Layer(1, "centroids");
    // The overlay is assigned directly and has no object in the renderer yet, so the Create call
    // is the evidence that the update reached it.
    drawing->centroidLayer = AsLayer(overlay);
    renderers[0]->calls.clear();
    drawing->UpdateAllLayers();
    EXPECT_EQ(renderers[0]->CallsOf("Create"), (std::vector<RecordingRenderer::Call>{{"Create", overlay.GetRaw()}}));
    // Sketch layers have their own refresh; the flag was still 1 after UpdateAllLayers above.
    drawing->UpdateSketchLayers();
    EXPECT_EQ(Pending(*renderers[0], Impl(drawing->GetPointSketchLayer())), 0);
}

// A null support layer is logged as an error and goes no further: no exception, and no renderer is
// called.
TEST_F(DrawingTest, SupportLayerWithoutLayer) {
    Initialize(1);
    drawing->AddSupportLayer(nullptr);
    const LogLine* line = FindLine("Layer is null!");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, Platform::Logger::LevelError);
    EXPECT_TRUE(renderers[0]->calls.empty());
}

// The moved layer takes the index of the other one. Going up, D before B gives A D B C; going
// down, A before C gives B C A D, so there it ends up behind C. Renderers follow in single steps,
// one call for each position passed.
TEST_F(DrawingTest, PositionBeforeMovesInTheListAndInEveryRenderer) {
    struct Case {
        int moved, before;
        std::vector<int> order;
        const char* operation;
    };
    const Case cases[] = {
        {3, 1, {0, 3, 1, 2}, "Up"},
        {0, 2, {1, 2, 0, 3}, "Down"},
        {1, 0, {1, 0, 2, 3}, "Up"},
        {2, 3, {0, 1, 3, 2}, "Down"},
    };
    for (const Case& c : cases) {
        drawing = Core::MakeObject<TestDrawing>();
        renderers.clear();
        Initialize(2);
        std::vector<Core::Ptr<ShapeLayerImpl>> layers;
        for (const char* name : {"A", "B", "C", "D"}) {
            layers.push_back(Layer(2, name));
            drawing->AddShapeLayer(AsLayer(layers.back()));
        }
        // Adding the layers was recorded too; only the calls made by the move may remain.
        for (const auto& renderer : renderers)
            renderer->calls.clear();
        drawing->PositionBefore(AsLayer(layers[c.moved]), AsLayer(layers[c.before]));
        std::vector<ShapeLayerImpl*> expected;
        for (int index : c.order)
            expected.push_back(layers[index].GetRaw());
        std::vector<ShapeLayerImpl*> listed;
        for (auto it = drawing->LayersBegin(); it != drawing->LayersEnd(); ++it)
            listed.push_back(Impl(*it));
        EXPECT_EQ(listed, expected) << c.moved << " before " << c.before;
        // Moving index 3 to 1 takes two Up calls, index 2 to 3 one Down call.
        const std::size_t steps = static_cast<std::size_t>(std::abs(c.moved - c.before));
        for (const auto& renderer : renderers) {
            EXPECT_EQ(renderer->CallsOf(c.operation),
                      std::vector<RecordingRenderer::Call>(steps, {c.operation, layers[c.moved].GetRaw()}));
            // The renderer's own order must end up equal to the drawing's list, or layers would be
            // drawn in another order than listed.
            EXPECT_EQ(renderer->RegularLayers(), expected);
        }
    }
}

// Moving a layer before itself, or using a layer the drawing does not hold on either side, is
// ignored without a renderer call or a refresh. A null on either side throws.
TEST_F(DrawingTest, PositionBeforeOfTheSameOrAnotherLayerChangesNothing) {
    Initialize(1);
    auto a = Layer(2, "A");
    auto b = Layer(2, "B");
    drawing->AddShapeLayer(AsLayer(a));
    drawing->AddShapeLayer(AsLayer(b));
    renderers[0]->RebuildPendingObjects();
    renderers[0]->calls.clear();
    drawing->PositionBefore(AsLayer(a), AsLayer(a));
    drawing->PositionBefore(AsLayer(Layer(2, "stranger")), AsLayer(a));
    drawing->PositionBefore(AsLayer(b), AsLayer(Layer(2, "stranger")));
    EXPECT_TRUE(renderers[0]->calls.empty());
    EXPECT_EQ(drawing->GetLayerAt(0), AsLayer(a));
    EXPECT_EQ(Pending(*renderers[0], a.GetRaw()), 1);
    // The first round passes null as the layer to move, the second as the target. Both give the
    // same message, which names layer1 in either case.
    for (int empty = 0; empty < 2; ++empty) {
        Lines().clear();
        try {
            drawing->PositionBefore(empty == 0 ? nullptr : AsLayer(a), empty == 0 ? AsLayer(a) : nullptr);
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "layer1 must not be nullptr");
        }
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ(Lines()[0].message, "layer1 must not be nullptr");
        EXPECT_EQ(Lines()[0].level, Platform::Logger::LevelFatal);
    }
}

// The first selected point is the target and stays; the others take over its x, y and z. The whole
// snap is one undo step and one change notification, however many objects it touches.
TEST_F(DrawingTest, SnapMovesTheSelectedPointsOntoTheFirst) {
    Initialize(1);
    auto poles = Layer(1, "poles");
    auto lines = Layer(2, "lines");
    ShapeObjectImpl* first = Add(*poles, {{1, 2, 3}});
    ShapeObjectImpl* second = Add(*poles, {{10, 10, 10}});
    ShapeObjectImpl* third = Add(*lines, {{20, 20, 0}, {30, 30, 7}});
    drawing->AddShapeLayer(AsLayer(poles));
    drawing->AddShapeLayer(AsLayer(lines));
    renderers[0]->RebuildPendingObjects();
    // The order of this list decides the target. Of the line only point 1 is selected, so its
    // point 0 must keep its place.
    drawing->selectedPoints = {{AsObject(first), 0, 0}, {AsObject(second), 0, 0}, {AsObject(third), 0, 1}};
    int changed = 0;
    drawing->onChanged = [&] { ++changed; };
    EXPECT_TRUE(drawing->SnapSelectedPoints().Success);
    EXPECT_EQ(second->Parts[0].Points[0], (Point{1, 2, 3}));
    EXPECT_EQ(third->Parts[0].Points, (std::vector<Point>{{20, 20, 0}, {1, 2, 3}}));
    // The box has to follow the moved vertex: the line now runs from x = 20 to x = 1.
    EXPECT_EQ(third->Box.min.x, 1.0);
    EXPECT_EQ(changed, 1);
    // Both layers shown again, though no object was selected.
    EXPECT_EQ(Pending(*renderers[0], poles.GetRaw()), 0);
    EXPECT_EQ(Pending(*renderers[0], lines.GetRaw()), 0);
    ASSERT_EQ(drawing->GetActionManager().GetUndoChain().size(), 1u);
    drawing->Undo();
    EXPECT_EQ(second->Parts[0].Points[0], (Point{10, 10, 10}));
    EXPECT_EQ(third->Parts[0].Points, (std::vector<Point>{{20, 20, 0}, {30, 30, 7}}));
    EXPECT_EQ(first->Parts[0].Points[0], (Point{1, 2, 3}));
}

// With fewer than two points the snap fails before anything is recorded. The number in the message
// is the count of selected points.
TEST_F(DrawingTest, SnapNeedsTwoPoints) {
    auto poles = Layer(1, "poles");
    ShapeObjectImpl* only = Add(*poles, {{1, 2, 3}});
    drawing->selectedPoints = {{AsObject(only), 0, 0}};
    const auto result = drawing->SnapSelectedPoints();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "Need two points to be selected! (1)");
    EXPECT_EQ(FindLine("Need two points to be selected! (1)")->level, Platform::Logger::LevelInfo);
    EXPECT_TRUE(drawing->GetActionManager().GetUndoChain().empty());
}

// A point on a layer closed to editing is skipped when moving but still gets its entry in the
// recorded action.
TEST_F(DrawingTest, SnapCommitsButDoesNotMoveALockedLayersPoint) {
    auto open = Layer(1, "open");
    auto locked = Layer(1, "locked");
    ShapeObjectImpl* target = Add(*open, {{0, 0, 0}});
    ShapeObjectImpl* moved = Add(*open, {{5, 5, 5}});
    ShapeObjectImpl* kept = Add(*locked, {{9, 9, 9}});
    locked->SetEditFlags({true, false, false});
    // The locked point stands between the target and the movable one, so the snap must carry on
    // after it instead of stopping.
    drawing->selectedPoints = {{AsObject(target), 0, 0}, {AsObject(kept), 0, 0}, {AsObject(moved), 0, 0}};
    EXPECT_TRUE(drawing->SnapSelectedPoints().Success);
    EXPECT_EQ(kept->Parts[0].Points[0], (Point{9, 9, 9}));
    EXPECT_EQ(moved->Parts[0].Points[0], (Point{0, 0, 0}));
    auto multi =
        std::dynamic_pointer_cast<ZR::Spatial::Shape::MultiAction>(drawing->GetActionManager().GetUndoChain().at(0));
    ASSERT_TRUE(multi);
    // Three points are selected and two children recorded: the target adds none, the locked object
    // does.
    EXPECT_EQ(multi->GetChildren().size(), 2u);
}

// Two points of one line move in a single step. Undo must give back both, and redo must reach the
// same result again; point 2 is not selected and stays throughout.
TEST_F(DrawingTest, SnapOfSeveralPointsOfOneObjectUndoesExactly) {
    auto lines = Layer(2, "lines");
    ShapeObjectImpl* line = Add(*lines, {{0, 0, 0}, {10, 0, 1}, {20, 0, 2}, {30, 0, 3}});
    const auto before = line->Parts[0].Points;
    drawing->selectedPoints = {{AsObject(line), 0, 0}, {AsObject(line), 0, 1}, {AsObject(line), 0, 3}};
    drawing->SnapSelectedPoints();
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {0, 0, 0}, {20, 0, 2}, {0, 0, 0}}));
    drawing->Undo();
    EXPECT_EQ(line->Parts[0].Points, before);
    drawing->Redo();
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {0, 0, 0}, {20, 0, 2}, {0, 0, 0}}));
}

// The first and last point of a ring are the same corner, so moving a segment that touches one
// must move the other as well. Start 0 moves points 0 and 1, and point 4 follows; start 3 moves 3
// and 4, and point 0 follows; start 1 touches neither end.
TEST_F(DrawingTest, MovingARingSegmentKeepsTheRingClosed) {
    struct Case {
        std::int32_t start;
        std::vector<Point> expected;
    };
    const Case cases[] = {
        {0, {{1, 1, 0}, {11, 1, 0}, {10, 10, 0}, {0, 10, 0}, {1, 1, 0}}},
        {1, {{0, 0, 0}, {11, 1, 0}, {11, 11, 0}, {0, 10, 0}, {0, 0, 0}}},
        {3, {{1, 1, 0}, {10, 0, 0}, {10, 10, 0}, {1, 11, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        auto layer = Layer(3, "areas");
        ShapeObjectImpl* ring = Add(*layer, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
        std::vector<std::pair<std::int32_t, std::int32_t>> notified;
        layer->PointChangedHandlers.Add(1, [&](ZR::Interfaces::IShapeObject*, std::int32_t part, std::int32_t point) {
            notified.emplace_back(part, point);
        });
        const SegmentRef segment{AsObject(ring), 0, c.start, c.start + 1, {}};
        segment.Move(1, 1, 0);
        EXPECT_EQ(ring->Parts[0].Points, c.expected) << c.start;
        ASSERT_FALSE(notified.empty());
        // Whatever else is reported, the last notification names part 0 and the end point of the
        // segment.
        EXPECT_EQ(notified.back(), std::make_pair(0, c.start + 1));
        // Start 3 shifts only the left edge, from x = 0 to 1, so the right side stays at 10. The
        // other cases push a corner from 10 to 11.
        EXPECT_EQ(ring->Box.max.x, c.start == 3 ? 10.0 : 11.0);
    }
    // A line layer moves only the segment; a read-only layer nothing.
    auto lines = Layer(2, "lines");
    // This line also ends where it begins, but its last point stays: closing depends on the
    // layer's geometry type, not on equal coordinates.
    ShapeObjectImpl* line = Add(*lines, {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}});
    SegmentRef{AsObject(line), 0, 0, 1, {}}.Move(0, 5, 0);
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 5, 0}, {10, 5, 0}, {0, 0, 0}}));
    // From here on neither kind of reference may change the line, so the expected points are those
    // of the move above.
    lines->SetReadOnly(true);
    SegmentRef{AsObject(line), 0, 0, 1, {}}.Move(0, 5, 0);
    PointRef{AsObject(line), 0, 2}.Move(1, 1, 1);
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 5, 0}, {10, 5, 0}, {0, 0, 0}}));
}

// Splitting ends the old line at the given point and starts a new object there with the remaining
// points, the same attribute values and the same layer.
TEST_F(DrawingTest, SplitALine) {
    auto lines = Layer(2, "lines");
    lines->AddHeaderObject("Name", Types::String, 10, 0);
    ShapeObjectImpl* line = Add(*lines, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    line->SetAttributeValue(line->Information().Attributes.FindAttribute("Name"), ::Data::Variant::FromString("span 7"),
                            false);
    SegmentRef segment{AsObject(line), 0, 2, 3, {}};
    // Lies beside the segment, at y = 0.5 and z = 9, to show that the point is used as given and
    // not projected onto the line.
    const Point p{2.5, 0.5, 9};
    auto created = segment.Split(p);
    ASSERT_TRUE(created);
    auto* second = dynamic_cast<ShapeObjectImpl*>(created.Get());
    EXPECT_EQ(line->Parts[0].Points, (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, p}));
    EXPECT_EQ(second->Parts[0].Points, (std::vector<Point>{p, {3, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(second->GetAttributeValue("Name").Value.ToString(), "span 7");
    EXPECT_EQ(second->GetLayer(), lines.GetRaw());
    EXPECT_EQ(lines->GetShapeObjectCount(), 2);
    // The reference stays on the old line, where segment 2 to 3 now ends at the split point.
    EXPECT_EQ(segment.start, 2);
    EXPECT_EQ(segment.end, 3);
    // The split object's box and index shrink with it.
    EXPECT_EQ(line->Box.max.x, 2.5);
    // The window from x = 3.5 to 3.6 lies within the old extent up to 4 but beyond the new one up
    // to 2.5. An index entry left unchanged would still return the first line.
    EXPECT_EQ(lines->GetShapesByExtent({{3.5, -1}, {3.6, 1}}), std::vector<ShapeObjectImpl*>{second});
    // At the last segment the end index is clamped to the new last point.
    SegmentRef last{AsObject(second), 0, 1, 2, {}};
    // Before the call the object has points at x = 2.5, 3 and 4. Afterwards it has 2.5, 3 and 3.5,
    // so index 2 is still its last point; the one at 4 went to another new object.
    last.Split({3.5, 0, 0});
    EXPECT_EQ(last.end, 2);
    EXPECT_EQ(second->Parts[0].Points.size(), 3u);
}

// Covers references without an object, which do nothing, and then the marks and edits made through
// valid ones.
TEST_F(DrawingTest, VertexAndSegmentReferences) {
    auto layer = Layer(3, "areas");
    ShapeObjectImpl* ring = Add(*layer, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}});
    EXPECT_EQ(PointRef{}.GetPosition(), (Point{0, 0, 0}));
    PointRef{}.Move(1, 1, 1);
    PointRef{}.SetPartSelected(true);
    SegmentRef{}.Move(1, 1, 1);
    EXPECT_TRUE(SegmentRef{}.Split({0, 0, 0}).IsEmpty());
    const PointRef vertex{AsObject(ring), 0, 1};
    // Comparing addresses shows that the position is a reference into the object's point list, not
    // a copy. It must not be kept across an insert or split, which can move the list's storage.
    EXPECT_EQ(&vertex.GetPosition(), &ring->Parts[0].Points[1]);
    PointRef{AsObject(ring), 0, 1}.Move(0, 2, 3);
    EXPECT_EQ(ring->Parts[0].Points[1], (Point{10, 2, 3}));
    PointRef{AsObject(ring), 0, 0}.SetPartSelected(true);
    // The part was selected through point 0, yet the mark is read at point 2: it is set for the
    // whole part.
    EXPECT_EQ(ring->Parts[0].Flags[2][2], 1);
    // Clearing leaves the marks of a selected object.
    layer->SelectShapeObject(ring, false);
    PointRef{AsObject(ring), 0, 0}.SetPartSelected(false);
    EXPECT_EQ(ring->Parts[0].Flags[2][2], 1);
    layer->DeselectShapeObject(ring);
    PointRef{AsObject(ring), 0, 0}.SetPartSelected(false);
    EXPECT_EQ(ring->Parts[0].Flags[2][2], 0);
    // Point 3 closes the ring on point 0, so hovering segment 2 to 3 marks point 0 as well as
    // point 2, while point 1 stays unmarked.
    SegmentRef{AsObject(ring), 0, 2, 3, {}}.SetHovered(true);
    EXPECT_EQ(ring->Parts[0].Flags[0][1], 1);
    EXPECT_EQ(ring->Parts[0].Flags[2][1], 1);
    EXPECT_EQ(ring->Parts[0].Flags[1][1], 0);
    // The new vertex goes in directly after the segment's start. The flags must grow along with
    // the points, here from 4 to 5, because they are read by the same index.
    SegmentRef{AsObject(ring), 0, 0, 1, {}}.InsertPoint({5, 0, 0});
    EXPECT_EQ(ring->Parts[0].Points[1], (Point{5, 0, 0}));
    EXPECT_EQ(ring->Parts[0].Flags.size(), 5u);
    EXPECT_TRUE(ring->IsModified());
}

TEST_F(DrawingTest, DirectionMarkersOfTheLineSketch) {
    drawing->SetDirectionMarkerSize(10.0);
    const auto& marker = Impl(drawing->GetLineSketchLayer())->GetStyleRecord()->Symbols[_STYLE::LineDirection];
    // The symbol gets a larger size than the one passed in: 10 becomes 30.
    EXPECT_EQ(marker.Size, 30.0f);
    EXPECT_FALSE(marker.Flag);
    // A static member, so its value is shared by all drawings and not tied to this one.
    EXPECT_EQ(ShapeDrawingImpl::pickTolerance, 3000.0);
}

// Setting the target CRS passes it on to the layers and drops both selection and hover points,
// which is why the pole is selected and hovered first.
TEST_F(DrawingTest, DisplayCrsAndRestrictionManager) {
    auto layer = Layer(1, "poles");
    ShapeObjectImpl* pole = Add(*layer, {{0, 0, 0}});
    drawing->AddShapeLayer(AsLayer(layer));
    pole->SetHover(true);
    drawing->hoverPoints.push_back({AsObject(pole), 0, 0});
    layer->SelectShapeObject(pole, false);
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    ASSERT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), nullptr));
    Core::Ptr<ZR::Interfaces::ICrs> wgs84;
    epsg->CreateCrs(4326, wgs84.GetAddressOf());
    drawing->SetTargetCrs(wgs84);
    EXPECT_EQ(drawing->GetTargetCrs(), wgs84);
    EXPECT_EQ(layer->GetTargetCrs()->GetSrsId(), 4326);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
    EXPECT_TRUE(drawing->GetHoverPoints().empty());
    auto manager = ZR::Spatial::Shape::impl::CreateRestrictionManager();
    drawing->SetRestrictionManager(manager);
    EXPECT_EQ(drawing->restrictionManager, manager);
    // The action manager keeps its own pointer to the restriction manager and has to receive the
    // same one.
    EXPECT_EQ(drawing->GetActionManager().restrictionManager, manager);
}

// Two selected objects on one layer must yield that layer once; a layer without a selection is not
// listed.
TEST_F(DrawingTest, LayersOfTheSelectedShapes) {
    auto a = Layer(1, "a");
    auto b = Layer(1, "b");
    ShapeObjectImpl* one = Add(*a, {{0, 0, 0}});
    ShapeObjectImpl* two = Add(*a, {{1, 0, 0}});
    Add(*b, {{2, 0, 0}});
    drawing->AddShapeLayer(AsLayer(a));
    drawing->AddShapeLayer(AsLayer(b));
    a->SelectShapeObject(one, false);
    a->SelectShapeObject(two, false);
    EXPECT_EQ(drawing->GetLayersOfSelectedShapes(), ShapeDrawingImpl::LayerList{AsLayer(a)});
}

// Zooming through the fitter must request a refresh of the layer, seen in its flag going from 1 to
// 0.
TEST_F(DrawingTest, TheMapViewFitterRefreshesTheDrawingsLayers) {
    Initialize(1);
    auto layer = Layer(2, "lines");
    Add(*layer, {{0, 0, 0}, {100, 100, 0}});
    drawing->AddShapeLayer(AsLayer(layer));
    renderers[0]->RebuildPendingObjects();
    ASSERT_EQ(Pending(*renderers[0], layer.GetRaw()), 1);
    auto fitter = ZR::Spatial::Drawing::impl::MakeMapViewFitter(camera, georeferencer.GetRaw(),
                                                                Core::Ptr<ShapeDrawingImpl>(drawing));
    fitter.ZoomToBox({{0, 0}, {100, 100}}, false);
    EXPECT_EQ(Pending(*renderers[0], layer.GetRaw()), 0);
}

// The rule applies to layers matching Pol* and states what must hold, so H = 50 violates H < 20.
// Without a restriction manager, or with automatic validation off, an edit checks nothing.
TEST_F(DrawingTest, PostEditChecksTheRulesOnlyWithManagerValidationAndLayer) {
    auto layer = Layer(1, "Poles");
    layer->AddHeaderObject("H", Types::Double, 10, 2);
    ShapeObjectImpl* pole = Add(*layer, {{0, 0, 0}});
    ShapeObjectImpl* near = Add(*layer, {{3, 0, 0}});
    ShapeObjectImpl* far = Add(*layer, {{30, 0, 0}});
    for (ShapeObjectImpl* shape : {pole, near, far})
        shape->SetAttributeValue(shape->Information().Attributes.FindAttribute("H"), ::Data::Variant(50.0), false);
    drawing->AddShapeLayer(AsLayer(layer));
    auto rules = ZR::Spatial::Shape::impl::CreateRestrictionManager();
    rules->AddRule("Low", "H < 20", 2, "Pol*", 0, "d", "too high", "s");
    drawing->PostEdit(pole);
    drawing->SetRestrictionManager(rules);
    drawing->PostEdit(pole);
    EXPECT_TRUE(pole->GetRuleViolations().empty());
    drawing->SetAutomaticValidation(true);
    drawing->PostEdit(nullptr);
    drawing->PostEdit(pole);
    EXPECT_EQ(pole->GetRuleViolations().size(), 1u);
    // Editing one pole also checks its neighbours: the one 3 units away gets a violation, the one
    // 30 away is not visited.
    EXPECT_EQ(near->GetRuleViolations().size(), 1u);
    EXPECT_TRUE(far->GetRuleViolations().empty());
    // Outside any layer: nothing is checked.
    const Core::Ptr<ShapeObjectImpl> keep(far);
    layer->RemoveShapeObject(far);
    drawing->PostEdit(far);
    EXPECT_TRUE(far->GetRuleViolations().empty());
}
