// The shape drawing's set-up, layer list, layer under edit, modes and selection state.
#include "DrawingTestSupport.h"

#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Structures/Style.h>

#include <algorithm>

using namespace DrawingTesting;
using ZR::Structures::_STYLE;

namespace {

// Makes a new reference system object on each call, so the tests compare system numbers and not
// pointers. EXPECT is used because ASSERT needs a function that returns nothing.
Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    EXPECT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), nullptr));
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

// Gives null for a layer of another class; the callers use the result at once, which suits the
// layers made in these tests.
ShapeLayerImpl* Impl(const ShapeDrawingImpl::LayerPtr& layer) { return dynamic_cast<ShapeLayerImpl*>(layer.Get()); }

} // namespace

// The sketch layers and their styles exist from construction, before a renderer is attached.
TEST_F(DrawingTest, NewDrawing) {
    ASSERT_TRUE(drawing->GetTargetCrs());
    EXPECT_EQ(drawing->GetTargetCrs()->GetSrsId(), 3857);
    EXPECT_EQ(drawing->GetDrawingMode(), 0);
    EXPECT_EQ(drawing->GetSnapMode(), 0);
    EXPECT_EQ(drawing->GetTransformMode(), 0);
    EXPECT_EQ(drawing->GetLayerCount(), 0);
    EXPECT_TRUE(drawing->IsDrawnObjectEmpty());
    // The order matters to the loop below, which expects the types 0x1001, 0x1002 and 0x1003 for
    // point, line and polygon.
    const ShapeDrawingImpl::LayerPtr sketches[] = {drawing->GetPointSketchLayer(), drawing->GetLineSketchLayer(),
                                                   drawing->GetPolygonSketchLayer()};
    for (std::int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(sketches[i]);
        EXPECT_EQ(sketches[i]->GetGeometryType(), 0x1001 + i);
        EXPECT_EQ(sketches[i]->GetShapeObjectCount(), 0);
    }
    // Sketch styles without an object under construction.
    const _STYLE& point = *Impl(sketches[0])->GetStyleRecord();
    // Sizes are whole numbers and compared exactly; colour parts are fractions of 255 and compared
    // with float tolerance.
    EXPECT_EQ(point.Symbols[_STYLE::Point].Size, 5.0f);
    EXPECT_FLOAT_EQ(point.Symbols[_STYLE::Point].Color.r, 240.0f / 255.0f);
    EXPECT_FLOAT_EQ(point.Symbols[_STYLE::Point].Color.g, 15.0f / 255.0f);
    EXPECT_FLOAT_EQ(point.Symbols[_STYLE::Point].Color.b, 55.0f / 255.0f);
    const _STYLE& line = *Impl(sketches[1])->GetStyleRecord();
    // The line sketch shows the direction of the line but not its points.
    EXPECT_FALSE(line.Symbols[_STYLE::Point].Show);
    EXPECT_EQ(line.Symbols[_STYLE::Outline].Size, 1.0f);
    EXPECT_TRUE(line.Symbols[_STYLE::LineDirection].Show);
    EXPECT_EQ(line.Symbols[_STYLE::LineDirection].Size, 2.0f);
    const _STYLE& polygon = *Impl(sketches[2])->GetStyleRecord();
    EXPECT_FALSE(polygon.Symbols[_STYLE::Point].Show);
    EXPECT_FALSE(polygon.Symbols[_STYLE::LineDirection].Show);
    EXPECT_TRUE(polygon.Symbols[_STYLE::Outline].Show);
    EXPECT_TRUE(polygon.Symbols[_STYLE::Fill].Show);
    // The fill lets four fifths of what lies below show through, which the pixel test at the end
    // relies on.
    EXPECT_FLOAT_EQ(polygon.Symbols[_STYLE::Fill].Color.a, 0.2f);
}

TEST_F(DrawingTest, InitializeShowsTheSketchLayersInEveryRenderer) {
    // The renderers are made by hand because the fixture's Initialize would forget the set-up
    // calls that are compared here.
    auto first = MakeRenderer();
    auto second = MakeRenderer();
    drawing->Initialize({Core::Ptr<Core::IObject>(first), Core::Ptr<Core::IObject>(second)});
    ShapeLayerImpl* polygon = Impl(drawing->GetPolygonSketchLayer());
    ShapeLayerImpl* point = Impl(drawing->GetPointSketchLayer());
    ShapeLayerImpl* line = Impl(drawing->GetLineSketchLayer());
    using Call = RecordingRenderer::Call;
    // Each layer is first created and then turned into a support layer, so none remains among the
    // regular ones. Both renderers must see the same calls in the same order.
    const std::vector<Call> expected{{"Create", polygon}, {"Support", polygon}, {"Create", point},
                                     {"Support", point},  {"Create", line},     {"Support", line}};
    for (const auto& renderer : {first, second}) {
        EXPECT_EQ(renderer->calls, expected);
        EXPECT_EQ(renderer->SupportLayers(), (std::vector<ShapeLayerImpl*>{polygon, point, line}));
        EXPECT_TRUE(renderer->RegularLayers().empty());
    }
    // Again, even with no renderer: refused, the list unchanged.
    try {
        drawing->Initialize({});
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Initialization already done");
    }
    // With the record emptied, a Create call after this could come from UpdateSketchLayers alone;
    // the sketch layers are already known and must not be made twice.
    first->calls.clear();
    drawing->UpdateSketchLayers();
    EXPECT_TRUE(first->CallsOf("Create").empty());
}

// An empty list does not count as initialisation, so a later call with a renderer is accepted
// instead of throwing, and it brings in the three sketch layers.
TEST_F(DrawingTest, InitializeWithNoRendererLeavesTheDrawingUninitialised) {
    drawing->Initialize({});
    auto renderer = MakeRenderer();
    drawing->Initialize({Core::Ptr<Core::IObject>(renderer)});
    EXPECT_EQ(renderer->SupportLayers().size(), 3u);
}

TEST_F(DrawingTest, AddedLayersTakeTheDisplayCrs) {
    Initialize(1);
    auto plain = Layer(3, "plain");
    auto placed = Layer(3, "placed");
    // This layer states its own source system, the other has none. The drawing fills in a missing
    // source but leaves a given one alone, and sets the target of both to its own 3857.
    placed->SetSourceCrs(Crs(4326).GetRaw());
    drawing->AddShapeLayer(AsLayer(plain));
    drawing->AddShapeLayer(AsLayer(placed));
    // A null layer is ignored, as the count of 2 shows.
    drawing->AddShapeLayer(nullptr);
    ASSERT_EQ(drawing->GetLayerCount(), 2);
    EXPECT_EQ(plain->GetSourceCrs()->GetSrsId(), 3857);
    EXPECT_EQ(plain->GetTargetCrs()->GetSrsId(), 3857);
    EXPECT_EQ(placed->GetSourceCrs()->GetSrsId(), 4326);
    EXPECT_EQ(placed->GetTargetCrs()->GetSrsId(), 3857);
    EXPECT_EQ(renderers[0]->RegularLayers(), (std::vector<ShapeLayerImpl*>{plain.GetRaw(), placed.GetRaw()}));
    // Added layers stay among the regular ones, apart from the sketch layers.
    EXPECT_TRUE(renderers[0]->CallsOf("Support").empty());
    EXPECT_TRUE(drawing->IsEditedLayer(AsLayer(plain)));
    EXPECT_EQ(drawing->IndexOfLayer(AsLayer(placed)), 1);
    EXPECT_EQ(drawing->GetLayerAt(1), AsLayer(placed));
    // An index outside the list, above or below, gives an empty pointer and no exception.
    EXPECT_FALSE(drawing->GetLayerAt(2));
    EXPECT_FALSE(drawing->GetLayerAt(-1));
    EXPECT_EQ(std::distance(drawing->LayersBegin(), drawing->LayersEnd()), 2);

    // A drawing without a system keeps the layer's own.
    drawing->SetTargetCrs(nullptr);
    auto kept = Layer(3, "kept");
    kept->SetSourceCrs(Crs(4326).GetRaw());
    kept->SetTargetCrs(Crs(3794).GetRaw());
    drawing->AddShapeLayer(AsLayer(kept));
    ASSERT_TRUE(kept->GetTargetCrs());
    EXPECT_EQ(kept->GetSourceCrs()->GetSrsId(), 4326);
    EXPECT_EQ(kept->GetTargetCrs()->GetSrsId(), 3794);
}

// The list takes the same layer twice: twice, other, twice. Removal drops the first entry, so
// other moves to index 0 and the second entry stays behind it.
TEST_F(DrawingTest, ALayerAddedTwiceIsRemovedOnceAtATime) {
    Initialize(1);
    auto layer = Layer(2, "twice");
    auto other = Layer(2, "other");
    drawing->AddShapeLayer(AsLayer(layer));
    drawing->AddShapeLayer(AsLayer(other));
    drawing->AddShapeLayer(AsLayer(layer));
    ASSERT_EQ(drawing->GetLayerCount(), 3);
    EXPECT_TRUE(drawing->RemoveShapeLayer(AsLayer(layer)).Success);
    ASSERT_EQ(drawing->GetLayerCount(), 2);
    EXPECT_EQ(drawing->GetLayerAt(0), AsLayer(other));
    EXPECT_EQ(drawing->GetLayerAt(1), AsLayer(layer));
    // One removal from the list reaches the renderer as one call.
    EXPECT_EQ(renderers[0]->CallsOf("Remove"), (std::vector<RecordingRenderer::Call>{{"Remove", layer.GetRaw()}}));
}

TEST_F(DrawingTest, RemovingAnUnknownLayerFailsButEmptiesTheHoverLists) {
    Initialize(1);
    auto edited = Layer(3, "edited");
    ShapeObjectImpl* shape = Add(*edited, Triangle(0, 0));
    drawing->AddShapeLayer(AsLayer(edited));
    auto stranger = Layer(3, "stranger");
    // A layer can be selected without belonging to the drawing. The refused removal below still
    // ends its selection.
    drawing->SelectLayer(AsLayer(stranger));
    // The entries are put into the lists directly, and they name a shape of the edited layer, not
    // of the stranger. They are dropped all the same, so emptying does not depend on the layer
    // that is passed.
    drawing->selectedPoints.push_back({AsObject(shape), 0, 1});
    drawing->hoverPoints.push_back({AsObject(shape), 0, 2});
    drawing->hoverSegments.push_back({AsObject(shape), 0, 0, 1, {}});
    const auto result = drawing->RemoveShapeLayer(AsLayer(stranger));
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "ShapeLayer doesn't belong to the drawing layer");
    const LogLine* line = FindLine("ShapeLayer doesn't belong to the drawing layer");
    ASSERT_NE(line, nullptr);
    // The refusal is reported twice, through the result and as an error in the log with the full
    // name of the method.
    EXPECT_EQ(line->level, Platform::Logger::LevelError);
    EXPECT_EQ(line->function, "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::RemoveShapeLayer");
    EXPECT_TRUE(drawing->GetSelectedPoints().empty());
    EXPECT_TRUE(drawing->GetHoverPoints().empty());
    EXPECT_TRUE(drawing->GetHoverSegments().empty());
    EXPECT_FALSE(drawing->GetSelectedLayer());
    EXPECT_EQ(drawing->GetLayerCount(), 1);
}

TEST_F(DrawingTest, RemovingALayerUnregistersItsLinkedLayers) {
    Initialize(1);
    auto source = Layer(2, "source");
    auto linked = Layer(2, "linked");
    Add(*source, {{0, 0, 0}, {1, 1, 0}});
    // The callback builds the linked object: it gets an object of the source layer and adds a copy
    // of its first part to the target layer.
    ASSERT_TRUE(source
                    ->AddNewShapeLink(linked.GetRaw(),
                                      [](ShapeObjectImpl* object, ShapeLayerImpl* target) {
                                          return target->AddShapeObject(
                                              std::span<const Point>(object->Parts[0].Points));
                                      })
                    .Success);
    drawing->AddShapeLayer(AsLayer(source));
    // The linked layer is shown as a support layer, apart from the source in the regular list.
    // Removing the source must find it through the link.
    drawing->AddSupportLayer(AsLayer(linked));
    drawing->SelectLayer(AsLayer(source));
    EXPECT_TRUE(drawing->RemoveShapeLayer(AsLayer(source)).Success);
    EXPECT_FALSE(drawing->GetSelectedLayer());
    // The linked layer goes first, then its source.
    EXPECT_EQ(renderers[0]->CallsOf("Remove"),
              (std::vector<RecordingRenderer::Call>{{"Remove", linked.GetRaw()}, {"Remove", source.GetRaw()}}));
    // What is left are the three sketch layers; the linked one is gone from the support list.
    EXPECT_EQ(renderers[0]->SupportLayers().size(), 3u);
}

TEST_F(DrawingTest, ResetClearsTheHistoryAndEveryLayer) {
    Initialize(1);
    auto layer = Layer(2, "lines");
    ShapeObjectImpl* shape = Add(*layer, {{0, 0, 0}, {1, 1, 0}});
    drawing->AddShapeLayer(AsLayer(layer));
    // Two commits and one undo leave one entry in each chain, so the checks below can tell whether
    // the undo or the redo side was touched.
    drawing->GetActionManager().CommitShapeObject(shape, 1);
    drawing->GetActionManager().CommitShapeObject(shape, 1);
    drawing->GetActionManager().Undo();
    // Removing the layers keeps the history; Reset, further down, clears the layers and both
    // chains.
    drawing->RemoveAllShapeLayers();
    EXPECT_EQ(drawing->GetLayerCount(), 0);
    EXPECT_EQ(drawing->GetActionManager().GetUndoChain().size(), 1u);
    EXPECT_EQ(drawing->GetActionManager().GetRedoChain().size(), 1u);
    drawing->AddShapeLayer(AsLayer(layer));
    drawing->Reset();
    EXPECT_EQ(drawing->GetLayerCount(), 0);
    EXPECT_TRUE(drawing->GetActionManager().GetUndoChain().empty());
    EXPECT_TRUE(drawing->GetActionManager().GetRedoChain().empty());
}

// Selecting a layer for editing brings it to the foreground in each renderer, and the two
// renderers here show that none is left out.
TEST_F(DrawingTest, LayerUnderEdit) {
    Initialize(2);
    auto a = Layer(3, "a");
    auto b = Layer(3, "b");
    drawing->AddShapeLayer(AsLayer(a));
    drawing->AddShapeLayer(AsLayer(b));
    drawing->SelectLayerAt(1);
    EXPECT_EQ(drawing->GetSelectedLayer(), AsLayer(b));
    for (const auto& renderer : renderers)
        EXPECT_EQ(renderer->GetForegroundObject()->GetShapeLayer(), b.GetRaw());
    // Both indexes lie just outside the valid 0 and 1. Layer 1 is selected again before each,
    // because a bad index has to clear the selection, not leave it as it was.
    for (std::int32_t index : {-1, 2}) {
        drawing->SelectLayerAt(1);
        drawing->SelectLayerAt(index);
        EXPECT_FALSE(drawing->GetSelectedLayer()) << index;
        EXPECT_EQ(renderers[0]->GetForegroundObject(), nullptr);
    }
    const auto result = drawing->DeselectLayer();
    EXPECT_FALSE(result.Success);
    EXPECT_TRUE(result.Message.empty());
    const LogLine* line = FindLine("Method Not Implemented!");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, Platform::Logger::LevelDebug);
    EXPECT_EQ(line->function, "ZR::Spatial::Drawing::impl::ShapeDrawingImpl::DeselectLayer");
}

// The whole name must match, apart from the case of ASCII letters: a missing letter or a trailing
// space is a different name.
TEST_F(DrawingTest, FindLayersFoldsAsciiLettersOnly) {
    auto poles = Layer(1, "Poles");
    auto umlaut = Layer(1, "\xC3\x84rea");
    poles->SetLayerKind("Network");
    umlaut->SetLayerKind("NETWORK");
    drawing->AddShapeLayer(AsLayer(poles));
    drawing->AddShapeLayer(AsLayer(umlaut));
    EXPECT_EQ(drawing->FindLayerByName("pOLES"), AsLayer(poles));
    EXPECT_FALSE(drawing->FindLayerByName("Pole"));
    EXPECT_FALSE(drawing->FindLayerByName("Poles "));
    // The bytes of the umlaut are the same in both names, and just the letters after it change
    // case.
    EXPECT_EQ(drawing->FindLayerByName("\xC3\x84REA"), AsLayer(umlaut));
    // U+00E4 differs from U+00C4 in its bytes; _stricmp in the C locale does not fold them.
    EXPECT_FALSE(drawing->FindLayerByName("\xC3\xA4rea"));
    // In spite of its name this search compares the layer kind, so network finds both layers
    // although neither is called that. Part of a kind finds nothing.
    EXPECT_EQ(drawing->FindLayersByName("network"), (ShapeDrawingImpl::LayerList{AsLayer(poles), AsLayer(umlaut)}));
    EXPECT_TRUE(drawing->FindLayersByName("net").empty());
}

// Switching between mode 2 and mode 3 turns selected objects into selected points and back, so a
// user's choice is not lost with the mode.
TEST_F(DrawingTest, PointSelectionStartsFromTheSelectedObjects) {
    Initialize(1);
    auto layer = Layer(3, "triangles");
    ShapeObjectImpl* first = Add(*layer, Triangle(0, 0));
    ShapeObjectImpl* second = Add(*layer, Triangle(10, 0));
    Add(*layer, Triangle(20, 0));
    drawing->AddShapeLayer(AsLayer(layer));
    drawing->SetDrawingMode(2);
    layer->SelectShapeObject(first, false);
    layer->SelectShapeObject(second, false);
    EXPECT_EQ(drawing->GetSelectedObjectCount(), 2u);
    drawing->SetDrawingMode(3);
    // Two triangles of four points each give 8 entries, object by object, so entry 7 is the last
    // point of the second. The third triangle was not selected and adds none.
    ASSERT_EQ(drawing->GetSelectedPoints().size(), 8u);
    EXPECT_EQ(drawing->GetSelectedPoints()[0], (ZR::Spatial::Drawing::PointRef{AsObject(first), 0, 0}));
    EXPECT_EQ(drawing->GetSelectedPoints()[7], (ZR::Spatial::Drawing::PointRef{AsObject(second), 0, 3}));
    // The objects lose their own selection once their points stand for them.
    EXPECT_EQ(drawing->GetSelectedObjectCount(), 0u);
    // And back: the objects of the selected points are selected again, each once.
    drawing->SetDrawingMode(2);
    EXPECT_TRUE(drawing->GetSelectedPoints().empty());
    // Four selected points of one triangle lead back to a single entry for it, in the order of the
    // first appearance.
    EXPECT_EQ(layer->GetSelectedShapeObjects(), (std::vector<ShapeObjectImpl*>{first, second}));
}

TEST_F(DrawingTest, ModeRules) {
    struct Step {
        // The letter picks the call: d for the drawing mode, s for the snap mode, t for the
        // transform mode. The three numbers after the value are the modes expected once the call
        // is done.
        char setter;
        std::int32_t value;
        std::int32_t drawing, snap, transform;
    };
    // Sequences of mode calls and the three modes after each.
    const std::vector<std::vector<Step>> cases{
        {{'d', 1, 1, 0, 0}, {'s', 3, 1, 3, 0}, {'d', 1, 1, 3, 0}, {'d', 0, 0, 3, 0}, {'d', 1, 1, 0, 0}},
        {{'d', 2, 2, 1, 0}, {'s', 4, 2, 4, 0}, {'d', 3, 3, 1, 0}, {'d', 4, 4, 3, 0}, {'d', 5, 5, 3, 0}},
        {{'s', 3, 0, 3, 0}, {'d', 1, 1, 0, 0}, {'s', 4, 1, 4, 0}, {'d', 2, 2, 4, 0}},
        {{'t', 4, 0, 1, 4}, {'s', 0, 0, 1, 4}, {'s', 3, 0, 3, 4}, {'t', 0, 0, 0, 0}},
        {{'d', 1, 1, 0, 0}, {'s', 3, 1, 3, 0}, {'t', 1, 0, 3, 1}, {'t', 0, 0, 0, 0}},
        {{'d', 1, 1, 0, 0}, {'t', 0, 1, 0, 0}, {'d', 9, 9, 0, 0}, {'d', 1, 1, 0, 0}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // Each row starts with a new drawing. In the first row, entering mode 1 sets snap to 0,
        // but setting mode 1 again keeps the chosen snap 3, and so does leaving it; entering it
        // anew resets snap to 0.
        auto fresh = Core::MakeObject<TestDrawing>();
        for (std::size_t s = 0; s < cases[c].size(); ++s) {
            const Step& step = cases[c][s];
            if (step.setter == 'd')
                fresh->SetDrawingMode(step.value);
            else if (step.setter == 's')
                fresh->SetSnapMode(step.value);
            else
                fresh->SetTransformMode(step.value);
            // The modes influence each other, so all three are checked after each call. In the
            // fifth row transform mode 1 ends drawing mode 1 but keeps snap 3, and ending the
            // transform sets snap to 0. The suffix c/s names the failing row and step.
            EXPECT_EQ(fresh->GetDrawingMode(), step.drawing) << c << "/" << s;
            EXPECT_EQ(fresh->GetSnapMode(), step.snap) << c << "/" << s;
            EXPECT_EQ(fresh->GetTransformMode(), step.transform) << c << "/" << s;
        }
    }
    drawing->SetDrawingMode(1);
    EXPECT_TRUE(drawing->IsInsertObjectMode());
    drawing->SetDrawingMode(4);
    EXPECT_TRUE(drawing->IsInsertPointMode());
    // Entering a transform mode ends insertion, so the two kinds of mode are not active together
    // here.
    drawing->SetTransformMode(3);
    EXPECT_TRUE(drawing->IsMoveObjectMode());
    EXPECT_FALSE(drawing->IsInsertPointMode());
    drawing->SetTransformMode(1);
    EXPECT_TRUE(drawing->IsMovePointsMode());
}

TEST_F(DrawingTest, TransformModeDropsTheSelectedPoints) {
    auto layer = Layer(3, "triangles");
    ShapeObjectImpl* shape = Add(*layer, Triangle(0, 0));
    drawing->AddShapeLayer(AsLayer(layer));
    // A selected point is marked twice, by a flag in its shape and by an entry in the drawing's
    // list. The mode change has to undo both, or the shape would still carry a selected point that
    // the list no longer knows.
    shape->SetPointSelected(1, 0, true);
    drawing->selectedPoints.push_back({AsObject(shape), 0, 1});
    drawing->SetTransformMode(1);
    EXPECT_TRUE(drawing->GetSelectedPoints().empty());
    // Flags is indexed by point and then by kind: index 2 is the selection flag of point 1.
    EXPECT_EQ(shape->Parts[0].Flags[1][2], 0);
}

TEST_F(DrawingTest, ClearingHoverAndSelection) {
    auto layer = Layer(3, "triangles");
    ShapeObjectImpl* shape = Add(*layer, Triangle(0, 0));
    ShapeObjectImpl* other = Add(*layer, Triangle(10, 0));
    drawing->AddShapeLayer(AsLayer(layer));
    // Hiding the layer before the selection is made shows that the count ignores visibility while
    // the list respects it.
    layer->SetVisible(false);
    layer->SelectShapeObject(other, false);
    // Counted on every layer, listed from the visible ones only.
    EXPECT_EQ(drawing->GetSelectedObjectCount(), 1u);
    EXPECT_TRUE(drawing->GetSelectedObjects().empty());
    EXPECT_TRUE(drawing->GetVisibleLayers().empty());
    layer->SetVisible(true);
    EXPECT_EQ(drawing->GetSelectedObjects().size(), 1u);
    shape->SetHover(true);
    other->SetHover(true);
    // One object appears in the segment list and the other in the point list, so both lists have
    // to be worked through for the flags of both objects to go.
    drawing->hoverSegments.push_back({AsObject(shape), 0, 0, 1, {}});
    drawing->hoverPoints.push_back({AsObject(other), 0, 2});
    // The call clears the hover flags on all four points of each triangle, both hover lists and
    // the object selection.
    drawing->ClearSelection(true);
    for (ShapeObjectImpl* object : {shape, other})
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(object->Parts[0].Flags[i][1], 0);
    EXPECT_TRUE(drawing->GetHoverSegments().empty());
    EXPECT_TRUE(drawing->GetHoverPoints().empty());
    EXPECT_EQ(drawing->GetSelectedObjectCount(), 0u);
}

TEST_F(DrawingTest, FinishObjectEndsTheObjectUnderConstruction) {
    auto layer = Layer(2, "lines");
    ShapeObjectImpl* shape = Add(*layer, {{0, 0, 0}, {5, 5, 0}});
    drawing->AddShapeLayer(AsLayer(layer));
    // A leftover sketch object, so that finishing has something to remove from the line sketch
    // layer.
    Add(*Impl(drawing->GetLineSketchLayer()), {{0, 0, 0}, {1, 1, 0}});
    int changed = 0;
    std::vector<ShapeDrawingImpl::ObjectPtr> finished;
    drawing->onChanged = [&] { ++changed; };
    drawing->onObjectFinished = [&](ShapeDrawingImpl::ObjectPtr object) { finished.push_back(object); };
    drawing->drawnObject = AsObject(shape);
    // The point goes straight into the part, past the layer, so the bounding box does not know it
    // until the object is recomputed.
    shape->Parts[0].Points.push_back({50, 50, 0});
    // Finishing hands the object to the callback, reports one change and empties the sketch
    // layers.
    drawing->FinishObject();
    EXPECT_TRUE(drawing->IsDrawnObjectEmpty());
    EXPECT_EQ(finished, std::vector<ShapeDrawingImpl::ObjectPtr>{AsObject(shape)});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(drawing->GetLineSketchLayer()->GetShapeObjectCount(), 0);
    // Recomputed: the box covers the point added in place.
    EXPECT_EQ(shape->Box.max.x, 50.0);
    // Without an object under construction there is nothing to hand over, so finished stays at 1,
    // but the change is still reported.
    drawing->FinishObject();
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(changed, 2);
}

TEST_F(DrawingTest, SketchStylesFollowTheObjectUnderConstruction) {
    auto layer = Layer(3, "areas");
    // The sizes 7 and 4 differ from the plain sketch sizes 2 and 1, so the checks can tell a
    // copied style from the default.
    layer->GetStyleRecord()->Symbols[_STYLE::LineDirection].Size = 7.0f;
    layer->GetStyleRecord()->Symbols[_STYLE::Outline].Size = 4.0f;
    ShapeObjectImpl* shape = Add(*layer, Triangle(0, 0));
    // The layer is not added to the drawing; its style is reached through the object alone.
    drawing->drawnObject = AsObject(shape);
    drawing->ApplySketchStyles();
    const _STYLE& line = *Impl(drawing->GetLineSketchLayer())->GetStyleRecord();
    // The line sketch takes the size from the layer but keeps the sketch colour, so the object
    // still looks unfinished.
    EXPECT_EQ(line.Symbols[_STYLE::LineDirection].Size, 7.0f);
    EXPECT_TRUE(line.Symbols[_STYLE::LineDirection].Show);
    EXPECT_FLOAT_EQ(line.Symbols[_STYLE::Outline].Color.r, 240.0f / 255.0f);
    const _STYLE& polygon = *Impl(drawing->GetPolygonSketchLayer())->GetStyleRecord();
    // The polygon sketch follows the outline size, while its direction marks stay hidden and its
    // fill stays at one fifth.
    EXPECT_EQ(polygon.Symbols[_STYLE::Outline].Size, 4.0f);
    EXPECT_FALSE(polygon.Symbols[_STYLE::LineDirection].Show);
    EXPECT_FLOAT_EQ(polygon.Symbols[_STYLE::Fill].Color.a, 0.2f);
    // SetDrawingMode finishes the object: back to the plain sketch styles.
    drawing->SetDrawingMode(2);
    EXPECT_EQ(Impl(drawing->GetLineSketchLayer())->GetStyleRecord()->Symbols[_STYLE::LineDirection].Size, 2.0f);
    EXPECT_EQ(Impl(drawing->GetPolygonSketchLayer())->GetStyleRecord()->Symbols[_STYLE::Outline].Size, 1.0f);
}

TEST_F(DrawingTest, UndoEndsTheObjectUnderConstructionFirst) {
    Initialize(1);
    auto layer = Layer(2, "lines");
    drawing->AddShapeLayer(AsLayer(layer));
    ShapeObjectImpl* shape = Add(*layer, {{0, 0, 0}, {5, 5, 0}});
    // With this code, undoing the commit removes the object from the layer and redoing it brings
    // the object back.
    drawing->GetActionManager().CommitShapeObject(shape, 4);
    drawing->drawnObject = AsObject(shape);
    std::vector<ShapeDrawingImpl::ObjectPtr> finished;
    int changed = 0;
    drawing->onObjectFinished = [&](ShapeDrawingImpl::ObjectPtr object) { finished.push_back(object); };
    drawing->onChanged = [&] { ++changed; };
    // Two things happen in turn: the object under construction is finished, which reports one
    // change, and then the commit is undone, which reports the second. Hence finished is 1 and
    // changed is 2.
    drawing->Undo();
    EXPECT_TRUE(drawing->IsDrawnObjectEmpty());
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(changed, 2);
    drawing->Redo();
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    // An empty history answers and still refreshes.
    drawing->Redo();
    // The first Redo used up the single entry, so just the second one meets an empty chain and
    // logs it, without an exception.
    EXPECT_EQ(CountLines("Redo chain is empty!"), 1u);
}

TEST_F(DrawingTest, DuplicatesTheSelectedObjectsOfTheLayerUnderEdit) {
    auto layer = Layer(3, "triangles");
    ShapeObjectImpl* first = Add(*layer, Triangle(0, 0));
    ShapeObjectImpl* second = Add(*layer, Triangle(10, 0));
    drawing->AddShapeLayer(AsLayer(layer));
    // The copies are made in the layer under edit, so it has to be selected first.
    drawing->SelectLayer(AsLayer(layer));
    layer->SelectShapeObject(first, false);
    layer->SelectShapeObject(second, false);
    drawing->DuplicateSelectedObjects();
    ASSERT_EQ(layer->GetShapeObjectCount(), 4);
    // The selection moves from the originals to the copies: still two objects, with the same
    // points in the same order, but different ones.
    const auto selected = layer->GetSelectedShapeObjects();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]->Parts[0].Points, first->Parts[0].Points);
    EXPECT_EQ(selected[1]->Parts[0].Points, second->Parts[0].Points);
    EXPECT_NE(selected[0], first);
    // Duplicating leaves no entry in the undo chain.
    EXPECT_TRUE(drawing->GetActionManager().GetUndoChain().empty());
}

TEST_F(DrawingTest, SketchLayersReachTheScreenAboveTheEditedLayers) {
    // The map's renderer draws into the back buffer of the suite's device: one scene unit
    // per pixel, the origin in the middle, y growing downwards on the screen.
    auto renderer =
        Core::MakeObject<ZR::Renderers::Shape::MonoLayerRenderer>(DeviceOf(), camera, georeferencer.GetRaw());
    drawing->Initialize({Core::Ptr<Core::IObject>(renderer)});
    auto edited = Layer(3, "edited");
    _STYLE blue = *edited->GetStyleRecord();
    // With the other symbols off, the edited layer is a plain blue area without outlines or points
    // that could disturb the sampled pixels.
    for (auto& symbol : blue.Symbols)
        symbol.Show = false;
    blue.Symbols[_STYLE::Fill].Show = true;
    blue.Symbols[_STYLE::Fill].Color = {0.0f, 0.0f, 1.0f, 1.0f};
    edited->SetStyleRecord(blue);
    // The square runs from -100 to 100, which is pixels 60 to 260 across and 20 to 220 down.
    Add(*edited, {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}, {-100, -100, 0}});
    drawing->AddShapeLayer(AsLayer(edited));
    // The sketches were attached before the edited layer, so they would lie below it if the order
    // of adding decided. They must come out on top.
    Add(*Impl(drawing->GetPolygonSketchLayer()), {{-50, -50, 0}, {0, -50, 0}, {0, 0, 0}, {-50, 0, 0}, {-50, -50, 0}});
    Add(*Impl(drawing->GetPointSketchLayer()), {{40, 40, 0}});
    // The shapes were added after the renderer was attached, so they are rebuilt and committed
    // before drawing; the picture is read back afterwards.
    renderer->RebuildPendingObjects();
    renderer->CommitLayerObjects(false);
    const auto pixels = DrawScene([&] { renderer->Draw(); });
    // Pixel (x, y) of the scene point (x - 160, y - 120).
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 320 + x] & 0xFFFFFFu; };
    // Pixel (10, 10) is the scene point (-150, -110), outside the square; (240, 200) is (80, 80),
    // inside it and clear of both sketches.
    EXPECT_EQ(at(10, 10), 0x000000u);
    EXPECT_EQ(at(240, 200), 0x0000FFu);
    // The sketch fill, red at one fifth over the blue fill.
    const std::uint32_t fill = at(135, 95);
    // The sample is the middle of the sketch square, scene point (-25, -25). Red is 240 / 5 = 48
    // and blue is 11 + 204 = 215; the tolerance of 3 allows for rounding in the blend.
    EXPECT_NEAR(static_cast<int>(fill >> 16), 240 / 5, 3);
    EXPECT_NEAR(static_cast<int>(fill & 0xFF), 55 / 5 + 255 * 4 / 5, 3);
    // The sketch point in the sketch colour.
    const std::uint32_t point = at(200, 160);
    // The sketch point at (40, 40) falls on pixel (200, 160). It is opaque, so the blue area below
    // does not change its colour.
    EXPECT_NEAR(static_cast<int>(point >> 16), 240, 3);
    EXPECT_NEAR(static_cast<int>((point >> 8) & 0xFF), 15, 3);
    EXPECT_NEAR(static_cast<int>(point & 0xFF), 55, 3);
}
