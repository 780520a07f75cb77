// The action manager: commits, undo and redo of every kind, multi actions, failures
// and the restriction check after a step.
#include <ZR/Spatial/Drawing/ActionManager.h>

#include <Core/LogRecord.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

using ZR::Spatial::Drawing::ActionManager;
using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
namespace Types = ZR::Api::Spatial::AttributeTypes;

namespace {

// The two parts of a log record that the tests compare.
struct Line {
    std::int32_t level;
    std::string message;
};
// Capture is a free function without access to the fixture, so the lines gather here. SetUp
// empties the list, otherwise one test's counts would include another's lines.
std::vector<Line> g_lines;
void Capture(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    g_lines.push_back({level, message});
}

// Copies the points of all parts, so the result is a snapshot that later edits of the shape do not
// reach.
std::vector<std::vector<Point>> PointsOf(const ShapeObjectImpl* shape) {
    std::vector<std::vector<Point>> parts;
    for (const ShapePart& part : shape->Parts)
        parts.push_back(part.Points);
    return parts;
}

// Gives each test a fresh manager and a line layer with one numeric attribute, H, and records the
// log while the test runs.
class ActionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        // The previous hook is kept so that TearDown can put it back; without that, later tests
        // would go on logging into g_lines.
        m_previous = Platform::Logger::SetLogHook(&Capture);
        layer = CreateShapeLayer(2);
        layer->SetName("Spans");
        layer->AddHeaderObject("H", Types::Double, 10, 2);
    }
    void TearDown() override { Platform::Logger::SetLogHook(m_previous); }

    // Adds a line of three vertices with its peak in the middle: x = 10 gives (10, 0), (11, 1),
    // (12, 0). The value h goes into attribute H.
    ShapeObjectImpl* AddLine(double x, double h) {
        const std::vector<Point> points{{x, 0, 0}, {x + 1, 1, 0}, {x + 2, 0, 0}};
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(points));
        shape->SetAttributeValue(shape->Information().Attributes.FindAttribute("H"), ::Data::Variant(h), false);
        return shape;
    }
    // Shifts the first part along x. The points are written directly, so the shape has to be told
    // through AfterPointsMoved once they are all in place.
    static void Move(ShapeObjectImpl* shape, double dx) {
        for (Point& p : shape->Parts[0].Points)
            p.x += dx;
        shape->AfterPointsMoved(0, -1);
    }
    // Counts exact matches of both text and level; a comparison adds 1 when it holds and 0 when it
    // does not.
    std::size_t Count(const std::string& text, std::int32_t level) const {
        std::size_t n = 0;
        for (const Line& line : g_lines)
            n += line.message == text && line.level == level;
        return n;
    }

    Core::Ptr<ShapeLayerImpl> layer;
    ActionManager manager;

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

} // namespace

TEST_F(ActionManagerTest, UndoAndRedoOfAGeometryChange) {
    ShapeObjectImpl* x = AddLine(0, 1);
    const auto old = PointsOf(x);
    // The commit comes before the edit, because the action records the geometry as it is at that
    // moment. Committed after Move, it would hold the changed points and the undo would restore
    // nothing.
    ASSERT_TRUE(manager.CommitShapeObject(x, ActionKinds::GeometryModified).Success);
    Move(x, 10);
    const auto changed = PointsOf(x);
    EXPECT_TRUE(manager.Undo().Success);
    EXPECT_EQ(PointsOf(x), old);
    ASSERT_EQ(manager.GetRedoChain().size(), 1u);
    EXPECT_TRUE(manager.GetUndoChain().empty());
    // The undo leaves behind an action holding the geometry it has just replaced, which is what
    // the redo needs.
    EXPECT_EQ(dynamic_cast<GeometryModifiedAction&>(*manager.GetRedoChain()[0]).GetParts(), changed);
    EXPECT_TRUE(manager.Redo().Success);
    EXPECT_EQ(PointsOf(x), changed);
    ASSERT_EQ(manager.GetUndoChain().size(), 1u);
    EXPECT_TRUE(manager.GetRedoChain().empty());
    EXPECT_EQ(dynamic_cast<GeometryModifiedAction&>(*manager.GetUndoChain()[0]).GetParts(), old);
    // The chains keep alternating complements.
    EXPECT_TRUE(manager.Undo().Success);
    EXPECT_EQ(PointsOf(x), old);
}

TEST_F(ActionManagerTest, EveryCommitClearsTheRedoChain) {
    ShapeObjectImpl* x = AddLine(0, 1);
    manager.CommitShapeObject(x, ActionKinds::GeometryModified);
    // The message comes with the first commit too, although nothing has been undone yet and the
    // redo chain is empty.
    EXPECT_EQ(Count("Redo action chain cleared!", Platform::Logger::LevelDebug), 1u);
    manager.Undo();
    ASSERT_EQ(manager.GetRedoChain().size(), 1u);
    // An empty multi action is enough to clear the redo chain. The undo chain then holds just this
    // one, since the undo has taken the first action off it.
    manager.CommitMultiAction(std::make_shared<MultiAction>());
    EXPECT_TRUE(manager.GetRedoChain().empty());
    EXPECT_EQ(manager.GetUndoChain().size(), 1u);
    EXPECT_EQ(Count("Redo action chain cleared!", Platform::Logger::LevelDebug), 2u);
}

TEST_F(ActionManagerTest, EmptyChainsAndUnsupportedKinds) {
    const auto undo = manager.Undo();
    EXPECT_FALSE(undo.Success);
    EXPECT_EQ(undo.Message, "Undo chain is empty!");
    const auto redo = manager.Redo();
    EXPECT_EQ(redo.Message, "Redo chain is empty!");
    EXPECT_EQ(Count("Undo chain is empty!", Platform::Logger::LevelWarn), 1u);
    EXPECT_EQ(Count("Redo chain is empty!", Platform::Logger::LevelWarn), 1u);
    ShapeObjectImpl* x = AddLine(0, 1);
    // Each of these kinds is refused with a result and an error line, not with an exception.
    for (ActionKind kind : {3, 6, 0}) {
        const auto result = manager.CommitShapeObject(x, kind);
        EXPECT_EQ(result.Message, "Unsupported action!") << kind;
    }
    EXPECT_EQ(Count("Unsupported action!", Platform::Logger::LevelError), 3u);
    EXPECT_TRUE(manager.GetUndoChain().empty());
    // A refused commit leaves the redo chain alone, so the clearing message must not have been
    // logged.
    EXPECT_EQ(Count("Redo action chain cleared!", Platform::Logger::LevelDebug), 0u);
}

TEST_F(ActionManagerTest, InsertionUndoneAndRedone) {
    ShapeObjectImpl* y = AddLine(0, 7);
    const auto geometry = PointsOf(y);
    // An insertion is committed when the object is already in the layer, unlike a removal or a
    // change, which is committed beforehand.
    manager.CommitShapeObject(y, ActionKinds::ShapeObjectInsert);
    manager.Undo();
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    ASSERT_EQ(manager.GetRedoChain().size(), 1u);
    // The opposite of an insertion is a removal that carries geometry and attribute values, so
    // that the redo can bring the object back complete.
    auto* remove = dynamic_cast<ShapeObjectRemoveAction*>(manager.GetRedoChain()[0].get());
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->GetParts(), geometry);
    EXPECT_EQ(remove->GetValues()[0].Value.ToDouble(), 7.0);
    manager.Redo();
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    // The pointers are compared: the redo puts the same object back, not a copy, so other actions
    // that refer to it stay valid.
    EXPECT_EQ(layer->GetShapeObjectAt(0), y);
    EXPECT_EQ(y->GetAttributeValue("H").Value.ToDouble(), 7.0);
}

TEST_F(ActionManagerTest, RemovalUndoneAndRedone) {
    ShapeObjectImpl* z = AddLine(5, 3);
    const auto geometry = PointsOf(z);
    // Holds a reference of the test's own, so z can still be read after the layer has given it up.
    const Core::Ptr<ShapeObjectImpl> keep(z);
    // Committed while the object is still in its layer, with its points and values there to be
    // recorded.
    manager.CommitShapeObject(z, ActionKinds::ShapeObjectRemove);
    layer->RemoveShapeObject(z);
    ASSERT_EQ(layer->GetShapeObjectCount(), 0);
    manager.Undo();
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(PointsOf(z), geometry);
    EXPECT_EQ(z->GetAttributeValue("H").Value.ToDouble(), 3.0);
    ASSERT_EQ(manager.GetRedoChain().size(), 1u);
    EXPECT_EQ(manager.GetRedoChain()[0]->GetKind(), ActionKinds::ShapeObjectInsert);
    EXPECT_EQ(manager.GetRedoChain()[0]->GetShapeObject(), z);
    manager.Redo();
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
}

TEST_F(ActionManagerTest, AttributeValuesUndone) {
    ShapeObjectImpl* x = AddLine(0, 1);
    // Records H = 1 before the next line sets 9; undo and redo then swap the two values.
    manager.CommitShapeObject(x, ActionKinds::AttributeValuesModified);
    x->SetAttributeValue(x->Information().Attributes.FindAttribute("H"), ::Data::Variant(9.0), true);
    manager.Undo();
    EXPECT_EQ(x->GetAttributeValue("H").Value.ToDouble(), 1.0);
    manager.Redo();
    EXPECT_EQ(x->GetAttributeValue("H").Value.ToDouble(), 9.0);
}

TEST_F(ActionManagerTest, AMultiActionIsOneStep) {
    std::vector<ShapeObjectImpl*> shapes{AddLine(0, 1), AddLine(10, 1), AddLine(20, 1)};
    std::vector<std::vector<std::vector<Point>>> before;
    auto multi = std::make_shared<MultiAction>();
    for (ShapeObjectImpl* shape : shapes) {
        before.push_back(PointsOf(shape));
        // Each shape is committed just before its own change, so the multi action holds three old
        // geometries but takes one place in the chain.
        multi->Commit(shape, layer.GetRaw(), ActionKinds::GeometryModified);
        shape->Parts[0].Points[1] = {0, 0, 0};
        // The range names vertex 1 alone, the one vertex that was changed.
        shape->AfterPointsMoved(0, 1);
    }
    manager.CommitMultiAction(multi);
    manager.Undo();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        EXPECT_EQ(PointsOf(shapes[i]), before[i]) << i;
    ASSERT_EQ(manager.GetRedoChain().size(), 1u);
    EXPECT_EQ(manager.GetRedoChain()[0]->GetKind(), ActionKinds::Multi);
    manager.Redo();
    for (ShapeObjectImpl* shape : shapes)
        EXPECT_EQ(shape->Parts[0].Points[1], (Point{0, 0, 0}));
}

TEST_F(ActionManagerTest, AStepThatThrowsStaysOnItsChain) {
    ShapeObjectImpl* moved = AddLine(0, 1);
    ShapeObjectImpl* other = AddLine(10, 1);
    auto polygons = CreateShapeLayer(3);
    polygons->AddHeaderObject("H", Types::Double, 10, 2);
    auto multi = std::make_shared<MultiAction>();
    // The shape is a line of the other layer, yet the action names the polygon layer. Undoing this
    // removal is the part of the step expected to throw.
    multi->Commit(other, polygons.GetRaw(), ActionKinds::ShapeObjectRemove);
    multi->Commit(moved, layer.GetRaw(), ActionKinds::GeometryModified);
    Move(moved, 3);
    const auto edited = PointsOf(moved);
    manager.CommitMultiAction(multi);
    EXPECT_THROW(manager.Undo(), std::runtime_error);
    EXPECT_EQ(manager.GetUndoChain().size(), 1u);
    EXPECT_TRUE(manager.GetRedoChain().empty());
    // The geometry change in the same multi action must not be half undone: the moved line still
    // has its edited points.
    EXPECT_EQ(PointsOf(moved), edited);
    // A single action too.
    ActionManager single;
    single.CommitShapeObject(other, ActionKinds::GeometryModified);
    auto* action = single.GetUndoChain()[0].get();
    // CommitShapeObject is given no layer, so the action has to find it through the shape.
    EXPECT_EQ(action->GetShapeLayer(), layer.GetRaw());
    EXPECT_TRUE(single.Undo().Success);
    EXPECT_EQ(single.GetRedoChain().size(), 1u);
}

TEST_F(ActionManagerTest, RestrictionRulesRunOnlyWhenAskedFor) {
    auto rules = CreateRestrictionManager();
    // The three lines have H of 10, 20 and 30 and all break H < 5, so a missing message means that
    // the shape was not checked.
    rules->AddRule("Low", "H < 5", 2, "*", 0, "d", "too high", "s");
    ShapeObjectImpl* x = AddLine(0, 10);
    ShapeObjectImpl* near = AddLine(4, 20);
    ShapeObjectImpl* far = AddLine(100, 30);
    // One full round with the given switches. Old messages are cleared first, so that whatever is
    // found afterwards comes from this round's undo.
    auto run = [&](bool validation, bool withManager) {
        for (ShapeObjectImpl* shape : {x, near, far})
            shape->GetExtras().RuleViolations.clear();
        manager.automaticValidation = validation;
        manager.restrictionManager = withManager ? rules : nullptr;
        manager.CommitShapeObject(x, ActionKinds::GeometryModified);
        Move(x, 1);
        manager.Undo();
    };
    run(false, true);
    EXPECT_TRUE(x->GetRuleViolations().empty());
    run(true, false);
    EXPECT_TRUE(x->GetRuleViolations().empty());
    run(true, true);
    EXPECT_EQ(x->GetRuleViolations().size(), 1u);
    // The check also covers neighbours: x ends at 0 to 2 and near lies at 4 to 6, while far starts
    // at 100 and is left out.
    EXPECT_EQ(near->GetRuleViolations().size(), 1u);
    EXPECT_TRUE(far->GetRuleViolations().empty());
    // The undo of an insertion: the object has left its layer and is not checked.
    ShapeObjectImpl* y = AddLine(200, 40);
    manager.CommitShapeObject(y, ActionKinds::ShapeObjectInsert);
    manager.Undo();
    EXPECT_TRUE(y->GetRuleViolations().empty());
    // Nothing is asserted; the call just has to return when given no shape.
    manager.PostEdit(nullptr);
}
