// Undoable actions: snapshots, execution, complements and the multi action's order and
// rollback.
#include <ZR/Spatial/Shape/Action.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
namespace Types = ZR::Api::Spatial::AttributeTypes;

namespace {

// Holds one captured log call. Only the level and the text are kept, because the tests compare
// nothing else.
struct Line {
    std::int32_t level;
    std::string message;
};
std::vector<Line> g_lines;
// The hook is passed as a plain function pointer, so it cannot carry a fixture and writes to the
// file-wide list instead. The text is copied into a string, so an entry stays valid after the
// logging call returns.
void Capture(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    g_lines.push_back({level, message});
}

class ActionTest : public ::testing::Test {
protected:
    // The list is emptied before the hook goes in, so lines from an earlier test cannot leak into
    // this one. The earlier hook is kept because TearDown has to put it back for tests outside
    // this fixture.
    void SetUp() override {
        g_lines.clear();
        m_previous = Platform::Logger::SetLogHook(&Capture);
        layer = CreateShapeLayer(3);
        layer->AddHeaderObject("Name", Types::String, 20, 0);
        layer->AddHeaderObject("Height", Types::Double, 10, 2);
    }
    void TearDown() override { Platform::Logger::SetLogHook(m_previous); }

    // The ring is closed: the fifth point repeats the first. The third coordinate numbers the
    // corners 1 to 4, so a restored ring with its points in another order would not compare equal.
    // Both attributes get the known start values "pole" and 12.5.
    ShapeObjectImpl* AddSquare(double x, double y, double size) {
        const std::vector<Point> ring{
            {x, y, 1}, {x + size, y, 2}, {x + size, y + size, 3}, {x, y + size, 4}, {x, y, 1}};
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
        SetValues(shape, "pole", 12.5);
        return shape;
    }
    // Columns are looked up by name on each call, so no header pointer outlives the removal of its
    // column. The lookup goes through the shape and not the fixture's layer, which lets a test
    // also call this for a shape that was taken out.
    static void SetValues(ShapeObjectImpl* shape, const char* name, double height) {
        AttributeObject& table = shape->Information().Attributes;
        shape->SetAttributeValue(table.FindAttribute("Name"), ::Data::Variant::FromString(name), false);
        shape->SetAttributeValue(table.FindAttribute("Height"), ::Data::Variant(height), false);
    }
    static std::string ValueText(ShapeObjectImpl* shape, const char* name) {
        return shape->GetAttributeValue(name).Value.ToString();
    }
    // Counts exact matches only; each comparison adds 1 or 0.
    std::size_t Count(const std::string& text) const {
        std::size_t n = 0;
        for (const Line& line : g_lines)
            n += line.message == text;
        return n;
    }

    Core::Ptr<ShapeLayerImpl> layer;

private:
    Platform::Logger::LogHook m_previous = nullptr;
};

// Copies the points of each part by value, so a result taken before an edit stays a fixed
// reference for later comparisons. Hole marks are not part of the copy and have to be checked on
// their own.
std::vector<std::vector<Point>> PointsOf(const ShapeObjectImpl* shape) {
    std::vector<std::vector<Point>> parts;
    for (const ShapePart& part : shape->Parts)
        parts.push_back(part.Points);
    return parts;
}

} // namespace

TEST_F(ActionTest, GeometryRestoresEveryPartInOrder) {
    ShapeObjectImpl* shape = AddSquare(0, 0, 10);
    std::vector<ShapePart> hole{ShapePart(std::vector<Point>{{2, 2, 0}, {4, 2, 0}, {4, 4, 0}, {2, 2, 0}})};
    hole[0].MarkHole(1);
    shape->AddPart(hole[0]);
    shape->AddPart(ShapePart(std::vector<Point>{{20, 20, 5}, {30, 20, 6}, {30, 30, 7}, {20, 20, 5}}));
    const auto before = PointsOf(shape);
    // The snapshot is taken when the action is created, so this has to come before the edits
    // below.
    auto action = Action::Create(ActionKinds::GeometryModified, shape, layer.GetRaw());
    ASSERT_TRUE(action);
    EXPECT_EQ(action->GetKind(), ActionKinds::GeometryModified);
    EXPECT_EQ(action->GetShapeObject(), shape);
    EXPECT_EQ(action->GetShapeLayer(), layer.GetRaw());

    // Removing index 2 before index 0 keeps both numbers valid. What remains of the three parts is
    // the hole, now at index 0, and one of its points is then changed directly, so the restore
    // must bring back missing parts as well as changed coordinates.
    shape->RemovePart(std::size_t{2});
    shape->RemovePart(std::size_t{0});
    shape->Parts[0].Points[1].x = 99;
    ASSERT_EQ(shape->Parts.size(), 1u);
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(PointsOf(shape), before);
    EXPECT_EQ(shape->Parts[1].Hole, 1);
    EXPECT_EQ(shape->Parts[2].Hole, 0);
    // Box and index follow the restored geometry.
    EXPECT_EQ(shape->Box.max.x, 30.0);
    // The query from 25 to 26 can only hit the third part, which spans 20 to 30, since the square
    // ends at 10. Finding the shape shows that the restored part is known to the layer's search
    // again.
    EXPECT_EQ(layer->GetShapesByExtent({{25, 25}, {26, 26}}), std::vector<ShapeObjectImpl*>{shape});
    // Executing again restores the same snapshot.
    shape->RemovePart(std::size_t{0});
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(PointsOf(shape), before);
}

TEST_F(ActionTest, AttributeValuesSkipAVanishedColumn) {
    ShapeObjectImpl* shape = AddSquare(0, 0, 10);
    auto action = Action::Create(ActionKinds::AttributeValuesModified, shape, layer.GetRaw());
    SetValues(shape, "tower", 40.0);
    // With the column gone, the stored "Name" value has no place to go. Execute must pass over it,
    // still set Height back from 40 to 12.5 and report success.
    ASSERT_TRUE(layer->RemoveHeaderObject(std::string_view("Name")).Success);
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(shape->GetAttributeValue("Height").Value.ToDouble(), 12.5);
    const auto* values = dynamic_cast<AttributeValuesModifiedAction*>(action.get());
    ASSERT_NE(values, nullptr);
    // The snapshot itself is not trimmed: it still lists both values, including the one whose
    // column was removed.
    ASSERT_EQ(values->GetValues().size(), 2u);
    EXPECT_EQ(values->GetValues()[0].Name, "Name");
}

TEST_F(ActionTest, ActionsWithoutObjectOrLayerDoNothing) {
    ShapeObjectImpl* shape = AddSquare(0, 0, 10);
    // These kinds can be created with a null object or layer; it is Execute that refuses by
    // returning false. The unchanged count of 1 afterwards shows that no insert or remove took
    // effect halfway.
    for (ActionKind kind : {1, 2, 4, 5}) {
        EXPECT_FALSE(Action::Create(kind, shape, nullptr)->Execute()) << kind;
        EXPECT_FALSE(Action::Create(kind, nullptr, layer.GetRaw())->Execute()) << kind;
    }
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
}

TEST_F(ActionTest, InsertComplementPutsTheObjectBack) {
    ShapeObjectImpl* shape = AddSquare(0, 0, 10);
    const auto geometry = PointsOf(shape);
    auto insert = Action::Create(ActionKinds::ShapeObjectInsert, shape, layer.GetRaw());
    // An insert action stands for an insertion that already happened, and executing it takes the
    // object out. Its complement therefore has to be built first, while the parts and values it
    // must save are still those of the layer's object.
    auto complement = Action::MakeComplementaryBefore(*insert);
    ASSERT_TRUE(complement);
    EXPECT_EQ(complement->GetKind(), ActionKinds::ShapeObjectRemove);
    const auto* remove = dynamic_cast<ShapeObjectRemoveAction*>(complement.get());
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->GetParts(), geometry);
    ASSERT_EQ(remove->GetValues().size(), 2u);
    EXPECT_EQ(remove->GetValues()[0].Value.ToString(), "pole");

    EXPECT_TRUE(insert->Execute());
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(shape->GetLayer(), nullptr);
    // Alive through the actions' references; edited while out of the layer.
    shape->RemovePart(std::size_t{0});
    SetValues(shape, "gone", 1.0);

    // Execution returns the same object, not a copy, and the snapshot wins over edits made while
    // it was detached: the removed part is back and "gone" is "pole" again.
    EXPECT_TRUE(complement->Execute());
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(layer->GetShapeObjectAt(0), shape);
    EXPECT_EQ(shape->GetLayer(), layer.GetRaw());
    EXPECT_EQ(PointsOf(shape), geometry);
    EXPECT_EQ(ValueText(shape, "Name"), "pole");
    EXPECT_TRUE(shape->IsModified());
    EXPECT_EQ(layer->GetShapesByExtent({{5, 5}, {5, 5}}), std::vector<ShapeObjectImpl*>{shape});

    // The remove action's complement comes after it ran: an insert action of that object.
    EXPECT_FALSE(Action::MakeComplementaryBefore(*complement));
    auto again = Action::MakeComplementaryAfter(*complement);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetKind(), ActionKinds::ShapeObjectInsert);
    EXPECT_EQ(again->GetShapeObject(), shape);
    EXPECT_TRUE(again->Execute());
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    // For an insert the order is the reverse of a remove: its complement exists only before
    // execution, so asking afterwards gives nothing.
    EXPECT_FALSE(Action::MakeComplementaryAfter(*insert));
}

TEST_F(ActionTest, UnsupportedKinds) {
    ShapeObjectImpl* shape = AddSquare(0, 0, 10);
    // Create answers these kinds with an empty pointer and logs nothing, so a caller has to test
    // the result. The error line appears only with the Commit below.
    for (ActionKind kind : {0, 3, 6, 7, -1})
        EXPECT_FALSE(Action::Create(kind, shape, layer.GetRaw())) << kind;
    EXPECT_TRUE(g_lines.empty());
    MultiAction multi;
    EXPECT_EQ(multi.GetKind(), ActionKinds::Multi);
    EXPECT_EQ(multi.GetShapeObject(), nullptr);
    EXPECT_FALSE(multi.Commit(shape, layer.GetRaw(), 3));
    EXPECT_TRUE(multi.GetChildren().empty());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].message, "Unsupported action!");
    EXPECT_EQ(g_lines[0].level, Platform::Logger::LevelError);
    // A multi action has no complement of this form, since Execute2 returns one itself. The
    // request logs the same text again, which raises the count from 1 to 2.
    EXPECT_FALSE(Action::MakeComplementaryBefore(multi));
    EXPECT_EQ(Count("Unsupported action!"), 2u);
}

TEST_F(ActionTest, MultiExecuteIsFatal) {
    MultiAction multi;
    try {
        // The inherited Execute is closed for a multi action because it returns only a bool and
        // could not hand back the complement. The text is logged as fatal and also carried by the
        // exception.
        multi.Execute();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Method must be handled by Execute2()!");
    }
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines[0].level, Platform::Logger::LevelFatal);
    EXPECT_EQ(g_lines[0].message, "Method must be handled by Execute2()!");
}

TEST_F(ActionTest, MultiUndoesLaterSnapshotsFirst) {
    ShapeObjectImpl* shape = AddSquare(0, 0, 10);
    const auto t0 = PointsOf(shape);
    auto multi = std::make_shared<MultiAction>();
    // Each Commit must come before the edit it is meant to undo. The first child thus holds t0 and
    // the second t1, while t2 is saved by no child yet.
    ASSERT_TRUE(multi->Commit(shape, layer.GetRaw(), ActionKinds::GeometryModified));
    shape->Parts[0].Points[1] = {50, 0, 0};
    shape->AfterPointsMoved(0, 1);
    const auto t1 = PointsOf(shape);
    ASSERT_TRUE(multi->Commit(shape, layer.GetRaw(), ActionKinds::GeometryModified));
    shape->Parts[0].Points[2] = {50, 50, 0};
    shape->AfterPointsMoved(0, 2);
    const auto t2 = PointsOf(shape);

    // Children run from newest to oldest: t1 is restored first, then t0. In the opposite order the
    // shape would end at t1.
    auto complement = multi->Execute2();
    EXPECT_EQ(PointsOf(shape), t0);
    ASSERT_EQ(complement->GetChildren().size(), 2u);
    // Made newest first: the first complement holds the latest state.
    EXPECT_EQ(dynamic_cast<GeometryModifiedAction&>(*complement->GetChildren()[0]).GetParts(), t2);
    EXPECT_EQ(dynamic_cast<GeometryModifiedAction&>(*complement->GetChildren()[1]).GetParts(), t1);
    // The complement also runs backwards, so its t1 child goes first and its t2 child last,
    // leaving the shape at t2. Its own result leads back to t0, so undo and redo can alternate.
    auto back = complement->Execute2();
    EXPECT_EQ(PointsOf(shape), t2);
    ASSERT_EQ(back->GetChildren().size(), 2u);
    back->Execute2();
    EXPECT_EQ(PointsOf(shape), t0);
}

TEST_F(ActionTest, MultiRollsBackWhenAChildThrows) {
    ShapeObjectImpl* moved = AddSquare(0, 0, 10);
    ShapeObjectImpl* other = AddSquare(100, 100, 10);
    auto lines = CreateShapeLayer(2);
    auto multi = std::make_shared<MultiAction>();
    // Restoring into a layer of another kind throws "Layers are not of same type!".
    ASSERT_TRUE(multi->Commit(other, lines.GetRaw(), ActionKinds::ShapeObjectRemove));
    // The commit order matters. Newest first means this geometry is restored before the failing
    // child runs, so there is a finished step to roll back. Committed the other way round, the
    // exception would come before any change and the rollback would go untested.
    ASSERT_TRUE(multi->Commit(moved, layer.GetRaw(), ActionKinds::GeometryModified));
    // Points 0 and 4 are the same corner of the closed ring, so both must move or the ring would
    // open.
    moved->Parts[0].Points[0].x = -5;
    moved->Parts[0].Points[4].x = -5;
    moved->AfterPointsMoved(0, -1);
    const auto edited = PointsOf(moved);
    const auto otherGeometry = PointsOf(other);
    try {
        multi->Execute2();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Layers are not of same type!");
    }
    // The shape has to be back at its edited state, not at the snapshot: a failed undo leaves
    // things as they were before the call.
    EXPECT_EQ(PointsOf(moved), edited);
    EXPECT_EQ(PointsOf(other), otherGeometry);
    EXPECT_EQ(other->GetLayer(), layer.GetRaw());
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
}
