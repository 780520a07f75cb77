// Removal and layer links, selection and groups, geometry edits of shapes, type
// change and cropping, copies and emptying, and a property test of random edits
// against a rebuilt spatial index.
#include <ZR/Spatial/Algorithm/ShapeGeometry.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <Data/Interfaces/IArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
using Box2 = ShapeLayerImpl::Box2;
using Platform::Logger::AppResult;

namespace {

// Runs counterclockwise from the lower left corner and repeats it at the end, so the list has five
// points. Several counts below depend on that fifth, closing point.
std::vector<Point> Square(double x, double y, double size, double z = 0.0) {
    return {{x, y, z}, {x + size, y, z}, {x + size, y + size, z}, {x, y + size, z}, {x, y, z}};
}

// The first ring is the outer one and the following ones are marked as its holes, whether or not
// they lie inside it. The layer holds the shape that is returned, so the pointer serves until the
// shape is removed.
ShapeObjectImpl* AddPolygon(ShapeLayerImpl& layer, const std::vector<std::vector<Point>>& rings) {
    std::vector<ShapePart> parts;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        parts.emplace_back(rings[i]);
        if (i > 0)
            parts.back().MarkHole(1);
    }
    return layer.AddShapeObject(parts, {});
}

std::vector<Point> PointsOf(const ShapeObjectImpl* shape, std::size_t part = 0) { return shape->Parts[part].Points; }

// Works the box out from the points alone and so gives a value to hold against the box the shape
// maintains. A shape without points gives the empty box.
Box2 BoxOfPoints(const ShapeObjectImpl* shape) {
    Box2 box = Box2::Empty();
    for (const ShapePart& part : shape->Parts)
        for (const Point& p : part.Points)
            box.Extend({p.x, p.y});
    return box;
}

// The index holds exactly the shapes with points, each under its true box.
void ExpectIndexConsistent(ShapeLayerImpl& layer, std::mt19937& random) {
    std::size_t withPoints = 0;
    const Box2 extent = layer.GetExtent();
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        // The position IndexOf gives must match the shape's place in the layer, also after
        // removals have moved later shapes down.
        ASSERT_EQ(layer.IndexOf(shape), i);
        if (!shape->HasPoints())
            continue;
        ++withPoints;
        const Box2 truth = BoxOfPoints(shape);
        ASSERT_EQ(shape->Box.min.x, truth.min.x);
        ASSERT_EQ(shape->Box.max.y, truth.max.y);
        // The extent has to contain the shapes but is allowed to be larger than their union.
        ASSERT_TRUE(extent.min.x <= truth.min.x && extent.max.x >= truth.max.x && extent.min.y <= truth.min.y &&
                    extent.max.y >= truth.max.y);
    }
    ASSERT_EQ(static_cast<std::size_t>(layer.GetSpatialIndex()->Count()), withPoints);
    const auto selected = layer.GetSelectedShapeObjects();
    // A set of the same size as the list shows that no shape is selected twice.
    ASSERT_EQ(std::set<ShapeObjectImpl*>(selected.begin(), selected.end()).size(), selected.size());
    for (ShapeObjectImpl* shape : selected) {
        ASSERT_GE(layer.IndexOf(shape), 0);
        ASSERT_TRUE(layer.IsSelected(shape));
    }
    // A removed shape has to leave the copy list too, or the list would keep a pointer to a shape
    // the layer has let go.
    for (ShapeObjectImpl* shape : layer.CopyList())
        ASSERT_GE(layer.IndexOf(shape), 0);
    std::uniform_real_distribution<double> coordinate(-10.0, 110.0);
    // Five windows of 20 by 20 are asked both of the index and of a loop over the shapes. Their
    // lower corners run from -10 to 110, so some windows lie partly or wholly beyond the range in
    // which shapes are started.
    for (int q = 0; q < 5; ++q) {
        const double x = coordinate(random), y = coordinate(random);
        const double low[3] = {x, y, 0.0}, high[3] = {x + 20.0, y + 20.0, 0.0};
        std::set<ShapeObjectImpl*> indexed;
        layer.GetSpatialIndex()->Search(low, high, [&](ShapeObjectImpl* const& shape) {
            indexed.insert(shape);
            return true;
        });
        std::set<ShapeObjectImpl*> brute;
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
            ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (!shape->HasPoints())
                continue;
            const Box2 b = BoxOfPoints(shape);
            // Boxes that share just a border count as meeting, so the comparisons are strict; the
            // index has to follow the same rule.
            if (!(b.max.x < x || b.min.x > x + 20.0 || b.max.y < y || b.min.y > y + 20.0))
                brute.insert(shape);
        }
        ASSERT_EQ(indexed, brute);
    }
}

} // namespace

TEST(ShapeRemoval, RenumbersAndCleansSelectionAndLists) {
    auto layer = CreateShapeLayer(1);
    ShapeObjectImpl* a = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    ShapeObjectImpl* b = layer->AddShapeObject(std::vector<Point>{{1, 0, 0}});
    ShapeObjectImpl* c = layer->AddShapeObject(std::vector<Point>{{2, 0, 0}});
    // The shape is put into the selection and both lists first, since each of them refers to it
    // and has to let it go on removal.
    ASSERT_TRUE(layer->SelectShapeObject(a, false).Success);
    layer->CopyList().push_back(a);
    layer->CutList().push_back(a);
    layer->SetModified(false);
    // The typed zero selects the overload that takes a position; a bare 0 could also convert to a
    // null shape pointer.
    ASSERT_TRUE(layer->RemoveShapeObject(std::int32_t{0}, true).Success);
    EXPECT_EQ(layer->IndexOf(b), 0);
    EXPECT_EQ(layer->IndexOf(c), 1);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
    EXPECT_TRUE(layer->CopyList().empty());
    EXPECT_TRUE(layer->CutList().empty());
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 2);

    EXPECT_EQ(layer->RemoveShapeObject(std::int32_t{5}, true).Message, "Index out of bounds");
    auto other = CreateShapeLayer(1);
    ShapeObjectImpl* foreign = other->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    layer->SetModified(false);
    // A shape of another layer is refused and stays where it is, yet the call marks this layer as
    // modified. The flag is therefore no proof that something was removed.
    EXPECT_EQ(layer->RemoveShapeObject(foreign).Message, "Index out of bounds");
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(other->GetShapeObjectCount(), 1);
}

TEST(ShapeRemoval, GroupsLoseTheRemovedShape) {
    auto layer = CreateShapeLayer(1);
    auto* kind = layer->AddHeaderObject("Kind", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    ShapeObjectImpl* a = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    ShapeObjectImpl* b = layer->AddShapeObject(std::vector<Point>{{1, 0, 0}});
    a->SetAttributeValue(kind, ::Data::Variant::FromString("x"), false);
    b->SetAttributeValue(kind, ::Data::Variant::FromString("x"), false);
    layer->SetGroupByAttributes({kind});
    ShapeGroup* group = a->GetGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Members.size(), 2u);
    ASSERT_TRUE(layer->RemoveShapeObject(a).Success);
    EXPECT_EQ(group->Members, (std::vector<ShapeObjectImpl*>{b}));
    // Clearing the layer empties the groups but keeps the group objects, so the pointer taken
    // above can still be read.
    layer->ClearShapeObjects();
    EXPECT_TRUE(group->Members.empty());
    EXPECT_EQ(layer->GetGroups().size(), 1u);
}

TEST(ShapeRemoval, SeveralShapesRemovedHighestFirst) {
    auto layer = CreateShapeLayer(1);
    std::vector<ShapeObjectImpl*> shapes;
    for (int i = 0; i < 5; ++i)
        shapes.push_back(layer->AddShapeObject(std::vector<Point>{{double(i), 0, 0}}));
    std::vector<std::int32_t> order;
    // The handler runs while the shape still has its position, so it records the order of removal.
    layer->ShapeRemovingHandlers.Add(
        1, [&](ZR::Interfaces::IShapeObject* shape) { order.push_back(layer->IndexOf(shape)); });
    auto other = CreateShapeLayer(1);
    ShapeObjectImpl* foreign = other->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    // Going from the highest position down, a removal does not move the shapes still to be
    // removed: the order is 2, 1, 0 for a list given as 0, 2, 1. The foreign shape is passed over
    // without stopping the rest.
    layer->RemoveShapeObjects({shapes[0], shapes[2], foreign, shapes[1]});
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 1, 0}));
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(layer->IndexOf(shapes[3]), 0);
    EXPECT_EQ(layer->IndexOf(shapes[4]), 1);
    EXPECT_EQ(other->GetShapeObjectCount(), 1);
}

// A removed shape someone still holds leaves without marks, whatever the order of the
// list; the caller may take the layer's references instead of their release.
TEST(ShapeRemoval, HeldShapesLeaveUnmarkedAndReferencesMayBeTaken) {
    for (const bool rising : {true, false}) {
        auto layer = CreateShapeLayer(1);
        std::vector<ShapeObjectImpl*> shapes;
        for (int i = 0; i < 6; ++i)
            shapes.push_back(layer->AddShapeObject(std::vector<Point>{{double(i), 0, 0}}));
        // These references keep the two shapes alive after the layer has dropped its own, so their
        // state can be looked at below.
        Core::Ptr<ShapeObjectImpl> held(shapes[1]);
        Core::Ptr<ShapeObjectImpl> selected(shapes[3]);
        held->SetHover(true);
        layer->SelectShapeObject(shapes[3], false);
        layer->RemoveShapeObjects(rising ? std::vector<ShapeObjectImpl*>{shapes[1], shapes[3]}
                                         : std::vector<ShapeObjectImpl*>{shapes[3], shapes[1]});
        ASSERT_EQ(layer->GetShapeObjectCount(), 4);
        EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
        // Byte 1 is the hover mark set by SetHover and byte 2 the selection mark. Both must be
        // back at 0, as the shape has no layer any more that could clear them later.
        for (const ShapeObjectImpl* shape : {held.GetRaw(), selected.GetRaw()}) {
            EXPECT_EQ(shape->GetLayer(), nullptr);
            EXPECT_EQ(shape->Parts[0].Flags[0][1], 0);
            EXPECT_EQ(shape->Parts[0].Flags[0][2], 0);
        }

        std::vector<ShapeObjectImpl*> detached;
        // In this form the layer's references pass to `detached`, from the highest position to the
        // lowest in whichever order the shapes were given. Each entry has one reference left,
        // which the caller must release or the shape leaks.
        layer->RemoveShapeObjects(rising ? std::vector<ShapeObjectImpl*>{shapes[4], shapes[5]}
                                         : std::vector<ShapeObjectImpl*>{shapes[5], shapes[4]},
                                  ShapeLayerImpl::IndexAfterRemoval::Packed, detached);
        EXPECT_EQ(detached, (std::vector<ShapeObjectImpl*>{shapes[5], shapes[4]}));
        for (ShapeObjectImpl* shape : detached) {
            EXPECT_EQ(shape->GetLayer(), nullptr);
            EXPECT_TRUE(shape->HasOneReference());
            shape->Release();
        }
        ASSERT_EQ(layer->GetShapeObjectCount(), 2);
        EXPECT_EQ(layer->IndexOf(shapes[0]), 0);
        EXPECT_EQ(layer->IndexOf(shapes[2]), 1);
        EXPECT_EQ(layer->GetShapesInBoundingBox({{0, -1}, {10, 1}}).size(), 2u);
    }
}

TEST(ShapeRemoval, LinkedObjectsFollowTheirSource) {
    auto parent = CreateShapeLayer(1);
    auto child = CreateShapeLayer(1);
    parent->SetName("parent");
    child->SetName("child");
    ShapeObjectImpl* first = parent->AddShapeObject(std::vector<Point>{{0, 0, 0}});
    // Makes the dependent object for a source shape, 100 to the right of it, in the layer given.
    // The pointer it returns is what GetLinkObject later finds for the source.
    auto marker = [](ShapeObjectImpl* source, ShapeLayerImpl* layer) {
        const Point p = source->Parts[0].Points[0];
        return layer->AddShapeObject(std::vector<Point>{{p.x + 100, p.y, 0}});
    };
    EXPECT_EQ(parent->AddNewShapeLink(nullptr, marker).Message, "Nullptr!");
    EXPECT_EQ(parent->AddNewShapeLink(parent.GetRaw(), marker).Message, "Cannot link shape layer with itself!");
    EXPECT_EQ(parent->AddNewShapeLink(child.GetRaw(), nullptr).Message, "OnGeometryInsert not implemented!");
    // Linking to an empty layer runs the function at once for the shapes already there; shapes
    // added later get their object as they are added, so the one at x = 5 gets one at 105.
    ASSERT_TRUE(parent->AddNewShapeLink(child.GetRaw(), marker).Success);
    EXPECT_EQ(child->GetParentLayer(), parent.GetRaw());
    ASSERT_EQ(child->GetShapeObjectCount(), 1);
    EXPECT_EQ(first->GetLinkObject(child.GetRaw())->GetLinkSource(), first);

    ShapeObjectImpl* second = parent->AddShapeObject(std::vector<Point>{{5, 0, 0}});
    ASSERT_EQ(child->GetShapeObjectCount(), 2);
    ShapeObjectImpl* linked = second->GetLinkObject(child.GetRaw());
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->Parts[0].Points[0].x, 105.0);

    EXPECT_EQ(child->ExecuteOnGeometryRemove(second, linked).Message, "Function call is only valid on parent layers!");
    ASSERT_TRUE(parent->RemoveShapeObject(second).Success);
    EXPECT_EQ(child->GetShapeObjectCount(), 1);

    auto stranger = CreateShapeLayer(1);
    stranger->SetName("stranger");
    EXPECT_EQ(parent->RemoveLayerLink(stranger.GetRaw()).Message,
              "Link [stranger] does not exist in current layer [parent]!");
    // Breaking the link clears the child's parent and leaves the objects made so far in place.
    ASSERT_TRUE(parent->RemoveLayerLink(child.GetRaw()).Success);
    EXPECT_EQ(child->GetParentLayer(), nullptr);
    EXPECT_EQ(child->GetShapeObjectCount(), 1);
    EXPECT_EQ(parent->RemoveLayerLink(child.GetRaw()).Message,
              "No links exist for current layer [parent], Link layer: [child]!");

    // A dependent layer that already has shapes gets no objects; removing a source
    // without linked object reports the link failure and still leaves the layer whole.
    auto filled = CreateShapeLayer(1);
    filled->AddShapeObject(std::vector<Point>{{7, 7, 0}});
    ASSERT_TRUE(parent->AddNewShapeLink(filled.GetRaw(), marker).Success);
    EXPECT_EQ(filled->GetShapeObjectCount(), 1);
    // A failed result does not mean that the shape is still there. It reports the link without an
    // object, while the shape itself has left the parent, so a caller has to look at the layer
    // before trying again.
    AppResult result = parent->RemoveShapeObject(first);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "ShapeLayer linking: Index out of bounds!");
    EXPECT_EQ(parent->GetShapeObjectCount(), 0);
}

TEST(ShapeSelection, SelectToggleDeselect) {
    auto layer = CreateShapeLayer(2);
    ShapeObjectImpl* a = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}, {1, 1, 0}});
    ShapeObjectImpl* b = layer->AddShapeObject(std::vector<Point>{{5, 5, 0}, {6, 6, 0}});
    ShapeObjectImpl* c = layer->AddShapeObject(std::vector<Point>{{9, 9, 0}, {10, 10, 0}});
    ASSERT_TRUE(layer->SelectShapeObject(a, false).Success);
    // Without toggling, selecting a selected shape changes nothing and does not list it twice;
    // with toggling the same call deselects it.
    ASSERT_TRUE(layer->SelectShapeObject(a, false).Success);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 1u);
    EXPECT_EQ(a->Parts[0].Flags[1][2], 1);
    ASSERT_TRUE(layer->SelectShapeObject(a, true).Success);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
    EXPECT_EQ(a->Parts[0].Flags[1][2], 0);
    ASSERT_TRUE(layer->SelectShapeObject(std::uint64_t{2}).Success);
    ASSERT_TRUE(layer->SelectShapeObject(a, false).Success);
    // The list keeps the order of selection, not that of the layer: c was chosen before a.
    EXPECT_EQ(layer->GetSelectedShapeObjects(), (std::vector<ShapeObjectImpl*>{c, a}));
    EXPECT_EQ(layer->GetUnselectedShapeObjects(), (std::vector<ShapeObjectImpl*>{b}));
    std::vector<ShapeObjectImpl*> appended{b};
    // This form appends to the caller's vector and returns how many shapes it added: 2, while the
    // vector holds 3 with the b it had.
    EXPECT_EQ(layer->GetSelectedShapeObjects(appended), 2u);
    EXPECT_EQ(appended.size(), 3u);
    EXPECT_EQ(layer->SelectShapeObject(std::uint64_t{3}).Message, "Index out of bounds!");
    EXPECT_TRUE(layer->DeselectShapeObject(b).Success);

    auto other = CreateShapeLayer(2);
    ShapeObjectImpl* foreign = other->AddShapeObject(std::vector<Point>{{0, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(layer->SelectShapeObject(foreign, false).Message, "Shape does not belong in this layer!");
    EXPECT_EQ(layer->DeselectShapeObject(static_cast<ShapeObjectImpl*>(nullptr)).Message, "Nullptr!");
    // A null shape clears the whole selection, so the call acts although it returns a message.
    EXPECT_EQ(layer->SelectShapeObject(static_cast<ShapeObjectImpl*>(nullptr), false).Message,
              "Nullptr, deselecting all shapes!");
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
    EXPECT_EQ(c->Parts[0].Flags[0][2], 0);

    layer->SelectAllShapeObjects();
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 3u);
    layer->DeselectAllShapeObjects();
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);

    EXPECT_EQ(layer->SelectShapeNearPoint({5.5, 5.4, 0}, false), b);
    // The second argument keeps the earlier selection, so c joins b. A place far from the shapes
    // gives a null pointer.
    EXPECT_EQ(layer->SelectShapeNearPoint({9.5, 9.6, 0}, true), c);
    EXPECT_EQ(layer->GetSelectedShapeObjects(), (std::vector<ShapeObjectImpl*>{b, c}));
    EXPECT_EQ(layer->SelectShapeNearPoint({500, 500, 0}, false), nullptr);
}

TEST(ShapeSelection, BoxSelectionMatchesBruteForce) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0.0, 100.0), size(0.5, 8.0);
    for (std::int32_t type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        auto layer = CreateShapeLayer(type);
        for (int i = 0; i < 300; ++i) {
            // Polygons get a centred hole of half their side, so a box may also come to lie wholly
            // inside a hole.
            const double x = coordinate(random), y = coordinate(random), s = size(random);
            if (type == 1)
                layer->AddShapeObject(std::vector<Point>{{x, y, 0}});
            else if (type == 2)
                layer->AddShapeObject(std::vector<Point>{{x, y, 0}, {x + s, y + s / 2, 0}, {x, y + s, 0}});
            else
                AddPolygon(*layer, {Square(x, y, s), Square(x + s / 4, y + s / 4, s / 2)});
        }
        for (int q = 0; q < 30; ++q) {
            const double x = coordinate(random), y = coordinate(random), s = size(random) * 2;
            const Box2 box{{x, y}, {x + s, y + s}};
            std::set<ShapeObjectImpl*> brute;
            for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
                ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
                // The shape's own test, asked of each shape in turn, is the reference; both box
                // queries of the layer have to find the same set.
                if (shape->IntersectsBoundingBox(box))
                    brute.insert(shape);
            }
            layer->DeselectAllShapeObjects();
            EXPECT_EQ(layer->SelectShapesInBoundingBox(box, false), brute.size());
            const auto selected = layer->GetSelectedShapeObjects();
            EXPECT_EQ(std::set<ShapeObjectImpl*>(selected.begin(), selected.end()), brute);
            // The corners are given with the larger values first, as this call has to accept them
            // in that order too.
            const auto found = layer->GetShapesInBox(x + s, y + s, x, y);
            EXPECT_EQ(std::set<ShapeObjectImpl*>(found.begin(), found.end()), brute);
        }
    }
}

TEST(ShapeGroups, GroupColourKeepsAlpha) {
    auto layer = CreateShapeLayer(3);
    ZR::Structures::_STYLE record = *layer->GetStyleRecord();
    // A value other than 1 for alpha makes it visible if the group colour overwrote it. The colour
    // given has no alpha and goes to the fill and to the point symbol alike.
    record.Symbols[ZR::Structures::_STYLE::Fill].Color.a = 0.5f;
    ShapeGroup group("key", CreateStyleObject(record));
    ZR::Structures::_STYLE* changed = group.SetGroupColour(0.25f, 0.5f, 0.75f);
    const auto& fill = changed->Symbols[ZR::Structures::_STYLE::Fill].Color;
    EXPECT_EQ(fill.r, 0.25f);
    EXPECT_EQ(fill.b, 0.75f);
    EXPECT_EQ(fill.a, 0.5f);
    EXPECT_EQ(changed->Symbols[ZR::Structures::_STYLE::Point].Color.g, 0.5f);
}

TEST(ShapeEdits, PointsAndProfiles) {
    auto layer = CreateShapeLayer(2);
    ShapeObjectImpl* line =
        layer->AddShapeObject(std::vector<Point>{{0, 0, 10}, {1, 0, 10.005}, {2, 0, 10.02}, {3, 0, 9}});
    EXPECT_EQ(line->CountPoints(0), 4u);
    EXPECT_EQ(line->CountPoints(5), 0u);
    ShapeObjectImpl::PointInfo info;
    ASSERT_TRUE(line->GetPointInfo(2, 0, info).Success);
    EXPECT_EQ(info.z, 10.02);
    EXPECT_EQ(info.Flags[4], 1);
    EXPECT_EQ(line->GetPointInfo(4, 0, info).Message, "Index out of bounds!");
    EXPECT_EQ(line->RemovePoint(9, 0).Message, "Point index out of bounds!");
    EXPECT_EQ(line->RemovePoint(0, 3).Message, "Part index out of bounds!");
    layer->SetModified(false);
    // Taking out the point at x = 3 shrinks the box to x = 2, and the index must learn of it: a
    // search from x = 2.5 finds nothing afterwards.
    ASSERT_TRUE(line->RemovePoint(3, 0).Success);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(line->CountPoints(0), 3u);
    EXPECT_EQ(line->Box.max.x, 2.0);
    EXPECT_EQ(layer->GetShapesInBox(2.5, -1, 4, 1).size(), 0u);

    auto* height = layer->AddHeaderObject("Height", static_cast<std::int32_t>(::Data::Structures::ValueType::Double));
    auto* count = layer->AddHeaderObject("Count", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
    line->SetAttributeValue(height, ::Data::Variant(42.5), false);
    // A wrong type and an unknown name are both refused before a height is touched, so z is still
    // 10 below.
    EXPECT_EQ(line->SetPointHeightsFromTheAttribute("Count").Message,
              "Attribute type doesn't match type 'Double' [Name: Count]");
    EXPECT_EQ(line->SetPointHeightsFromTheAttribute("Nope").Message, "Attribute Nope doesn't exist!");
    EXPECT_EQ(line->Parts[0].Points[0].z, 10.0);
    ASSERT_TRUE(line->SetPointHeightsFromTheAttribute("Height").Success);
    EXPECT_EQ(line->Parts[0].Points[2].z, 42.5);
    (void)count;

    // The layer form: type check first, then only the selection.
    ShapeObjectImpl* other = layer->AddShapeObject(std::vector<Point>{{0, 5, 1}, {1, 5, 1}});
    other->SetAttributeValue(height, ::Data::Variant(7.0), false);
    layer->SetModified(false);
    EXPECT_FALSE(layer->SetPointHeightsFromTheAttribute("Count", false).Success);
    EXPECT_FALSE(layer->IsModified());
    // With nothing selected the call succeeds, leaves the heights alone and still marks the layer
    // as modified.
    ASSERT_TRUE(layer->SetPointHeightsFromTheAttribute("Height", true).Success);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(other->Parts[0].Points[0].z, 1.0);
    layer->SelectShapeObject(other, false);
    ASSERT_TRUE(layer->SetPointHeightsFromTheAttribute("Height", true).Success);
    EXPECT_EQ(other->Parts[0].Points[1].z, 7.0);
}

TEST(ShapeEdits, SimplifyLinesAndRings) {
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // The point (5, 0) lies on the line between its neighbours and goes, while the corner at (10,
    // 0) is about 7.07 from the chord between the ends and stays.
    line->Simplify(1.0);
    EXPECT_EQ(PointsOf(line), (std::vector<Point>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    ShapeObjectImpl* shortLine = lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {5, 1, 0}, {10, 0, 0}});
    // The middle point is 1 off the chord, so a tolerance of 5 would leave two points.
    // SimplifyPointList answers this case with an empty list, and the line keeps its points as
    // they were.
    shortLine->Simplify(5.0);
    EXPECT_EQ(PointsOf(shortLine).size(), 3u);
    EXPECT_TRUE(SimplifyPointList(PointsOf(shortLine), 5.0).empty());
    // A list of one repeated point keeps its points.
    const std::vector<Point> same(5, Point{1, 1, 0});
    EXPECT_EQ(SimplifyPointList(same, 1.0).size(), 5u);

    auto polygons = CreateShapeLayer(3);
    ShapeObjectImpl* square = AddPolygon(*polygons, {Square(0, 0, 10)});
    square->Simplify(0.0);
    EXPECT_EQ(PointsOf(square), Square(0, 0, 10));
    EXPECT_EQ(square->GetArea(), 100.0);
}

TEST(ShapeEdits, PlanarHelpers) {
    EXPECT_EQ(IntersectSegments({{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}).value(), (Geometry::Point2<double>{0.5, 0.5}));
    // Segments that meet at an end intersect there. Parallel ones give nothing, and neither do
    // collinear ones that overlap, since there is no single point to return.
    EXPECT_EQ(IntersectSegments({{0, 0}, {1, 0}}, {{1, 0}, {1, 5}}).value(), (Geometry::Point2<double>{1, 0}));
    EXPECT_FALSE(IntersectSegments({{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}));
    EXPECT_FALSE(IntersectSegments({{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}));
    EXPECT_TRUE(IsPointOnSegment({{0, 0}, {4, 0}}, {0, 0}));
    EXPECT_TRUE(IsPointOnSegment({{0, 0}, {4, 0}}, {4, 0}));
    // There is no tolerance: a point 1e-9 off the segment is not on it, while both end points are.
    EXPECT_FALSE(IsPointOnSegment({{0, 0}, {4, 0}}, {2, 1e-9}));
    const std::vector<Point> path{{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
    // Length is measured in space: 5 for the 3-4 step and 12 for the rise give 17. A list with one
    // point or none has length 0.
    EXPECT_EQ(GetPointListLength(path.data(), path.size()), 17.0);
    EXPECT_EQ(GetPointListLength(path.data(), 1), 0.0);
    EXPECT_EQ(GetPointListLength(path.data(), 0), 0.0);
    EXPECT_EQ(PerpendicularDistance({0, 0, 0}, {10, 0, 0}, {3, 4, 0}), 4.0);
    const auto ring = Square(0, 0, 10);
    // Corners and sides count as inside when the last argument is false.
    EXPECT_TRUE(PolygonContainsPoint(ring, {0, 0, 0}, false));
    EXPECT_TRUE(PolygonContainsPoint(ring, {5, 0, 0}, false));
    EXPECT_TRUE(PolygonContainsPoint(ring, {5, 5, 0}, true));
    EXPECT_FALSE(PolygonContainsPoint(ring, {11, 5, 0}, false));
    // The last hexadecimal digit names the type and the leading one the extra dimensions: 1 gives
    // Z and 3 gives ZM.
    EXPECT_EQ(GeometryTypeNameWithFlags(0x1003), "PolygonZ");
    EXPECT_EQ(GeometryTypeNameWithFlags(0x3006), "MultiPolygonZM");
    EXPECT_EQ(GeometryTypeName(9), "None");
}

// An outer ring of many points takes its holes' points through an index of its edges: it
// keeps exactly the holes whose every point the plain test puts inside, also for points
// rounded onto its edges and a nanometre either side of them.
TEST(ShapeEdits, SplitPolygonPartsOfALargeOuterRingKeepThePlainTestsHoles) {
    std::mt19937 random(228);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Point> outer;
    for (int k = 0; k < 300; ++k) {
        // The centre's y is in the millions, where neighbouring doubles are about 9e-10 apart: the
        // nanometre used below is then about one step, and rounding decides on which side of an
        // edge a point falls.
        const double angle = 2.0 * std::acos(-1.0) * k / 300.0, radius = 100.0 + 20.0 * unit(random);
        outer.push_back({500000.0 + radius * std::cos(angle), 5100000.0 + radius * std::sin(angle), 0.0});
    }
    outer.push_back(outer.front());
    std::vector<std::vector<Point>> rings{outer};
    for (int h = 0; h < 600; ++h) {
        // The index reaches 299 at most, and the closing point added above makes outer[i + 1]
        // valid for it.
        const auto i = static_cast<std::size_t>(unit(random) * 300.0);
        // t stays clear of the edge's ends, and `off` takes -1e-9, 0 and 1e-9 in turn as h rises.
        const double t = 0.05 + 0.9 * unit(random), off = (h % 3 - 1) * 1e-9;
        // On the edge as rounding puts it, or a nanometre off, with two points towards the middle.
        const Point e{outer[i].x + t * (outer[i + 1].x - outer[i].x) + off,
                      outer[i].y + t * (outer[i + 1].y - outer[i].y) - off, 0.0};
        const double x = e.x + 0.01 * (500000.0 - e.x), y = e.y + 0.01 * (5100000.0 - e.y);
        rings.push_back({e, {x, y + 0.2, 0.0}, {x + 0.2, y, 0.0}, e});
    }
    auto layer = CreateShapeLayer(3);
    const auto polygons = SplitPolygonParts(AddPolygon(*layer, rings));
    ASSERT_EQ(polygons.size(), 1u);
    std::vector<Point> kept, expected;
    for (const RingSpan& hole : polygons[0].holes)
        kept.push_back(hole.front());
    // The reference asks the plain test about the points of each hole. Holes are told apart by
    // their first point, and the comparison also requires the order of the parts.
    for (std::size_t r = 1; r < rings.size(); ++r)
        if (std::all_of(rings[r].begin(), rings[r].end(),
                        [&](const Point& p) { return PolygonContainsPoint(outer, p, false); }))
            expected.push_back(rings[r].front());
    EXPECT_EQ(kept, expected);
    // The bounds make sure that both answers occur: more than 100 holes are kept and at least 11
    // of the 600 are dropped.
    EXPECT_GT(kept.size(), 100u);
    EXPECT_LT(kept.size(), 590u);
}

TEST(ShapeEdits, SplitPolygonParts) {
    auto layer = CreateShapeLayer(3);
    ShapeObjectImpl* shape = AddPolygon(*layer, {Square(0, 0, 10), Square(2, 2, 2), Square(20, 20, 2)});
    shape->AddPart(ShapePart(Square(30, 30, 5)));
    const auto polygons = SplitPolygonParts(shape);
    ASSERT_EQ(polygons.size(), 2u);
    // The hole outside its outer ring is dropped.
    EXPECT_EQ(polygons[0].holes.size(), 1u);
    EXPECT_TRUE(polygons[0].Contains({1, 1, 0}, false));
    // (3, 3) lies in the hole from 2 to 4: the call with false takes the holes into account, the
    // one with true asks about the outer ring alone. A point on the outline counts as inside.
    EXPECT_FALSE(polygons[0].Contains({3, 3, 0}, false));
    EXPECT_TRUE(polygons[0].Contains({3, 3, 0}, true));
    EXPECT_TRUE(polygons[0].Contains({10, 5, 0}, false));
    ShapeObjectImpl* wrong = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    // With its first part marked as a hole, the shape has no outer ring for the hole to belong to,
    // so the split throws.
    wrong->Parts[0].MarkHole(1);
    try {
        SplitPolygonParts(wrong);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ShapeObject parts are not classified correctly!");
    }
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = lines->AddShapeObject(std::vector<Point>{{0, 0, 0}, {1, 0, 0}});
    EXPECT_THROW(SplitPolygonParts(line), std::runtime_error);
}

TEST(ShapeTypeChange, ClosingPointsAndModifiedFlag) {
    auto layer = CreateShapeLayer(3);
    ShapeObjectImpl* shape = AddPolygon(*layer, {Square(0, 0, 4), Square(1, 1, 1)});
    layer->SetModified(false);
    EXPECT_EQ(layer->ChangeShapeTypeTo(3).Message, "ShapeLayer is already the same type");
    // The code 0x1003 differs from 3 and counts as a change, but both are polygons, so the closing
    // points stay.
    ASSERT_TRUE(layer->ChangeShapeTypeTo(0x1003).Success);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(shape->Parts[0].Points.size(), 5u);
    // Turning polygons into lines drops the repeated closing point of each ring, 5 to 4. The way
    // back does not add it again, so the rings stay open after the next change to 3.
    layer->ChangeShapeType(2);
    EXPECT_EQ(layer->GetGeometryType(), 2);
    EXPECT_EQ(layer->GetBaseGeometryType(), 2);
    EXPECT_EQ(shape->Parts[0].Points.size(), 4u);
    EXPECT_EQ(shape->Parts[1].Points.size(), 4u);
    ASSERT_TRUE(layer->ChangeShapeTypeTo(3).Success);
    EXPECT_EQ(shape->Parts[0].Points.size(), 4u);
    // Empty parts lose nothing.
    shape->Parts.emplace_back();
    ASSERT_TRUE(layer->ChangeShapeTypeTo(1).Success);
    EXPECT_TRUE(shape->Parts.back().Points.empty());
}

TEST(ShapeCrop, RunsAreCutAtTheBox) {
    auto layer = CreateShapeLayer(2);
    std::vector<Point> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({double(i), (i >= 3 && i <= 5) ? 10.0 : 0.0, double(i)});
    ShapeObjectImpl* line = layer->AddShapeObject(points);
    const Box2 box{{-1, -1}, {20, 5}};
    ASSERT_TRUE(layer->CropShapeObject(line, box).Success);
    const auto& cropped = line->Parts[0].Points;
    // Seven points are inside. The run of three outside ones is replaced by its first and last
    // point, each moved onto the box: (3, 10) becomes (3, 5) and (5, 10) becomes (5, 5). x is
    // kept, so these are not the places where the line crosses the border, which would be x = 2.5
    // on the way up.
    ASSERT_EQ(cropped.size(), 9u);
    EXPECT_EQ(cropped[3].x, 3.0);
    EXPECT_EQ(cropped[3].y, 5.0);
    EXPECT_EQ(cropped[4].x, 5.0);
    EXPECT_EQ(cropped[4].y, 5.0);
    EXPECT_EQ(cropped[5].x, 6.0);
    EXPECT_EQ(line->Box.max.y, 5.0);
    EXPECT_EQ(layer->GetShapesInBox(0, 6, 10, 20).size(), 0u);

    // A ring whose first stored points lie outside: one run across the start.
    auto polygons = CreateShapeLayer(3);
    ShapeObjectImpl* ring =
        AddPolygon(*polygons, {{{-5, 5, 0}, {1, 1, 0}, {9, 1, 0}, {9, 9, 0}, {1, 9, 0}, {-5, 6, 0}, {-5, 5, 0}}});
    ASSERT_TRUE(polygons->CropShapeObject(ring, Box2{{0, 0}, {10, 10}}).Success);
    const auto& closed = ring->Parts[0].Points;
    // Four points inside, two moved to x = 0 and the closing point make 7. Treating the stored
    // start as a break would split the outside points into two runs.
    ASSERT_EQ(closed.size(), 7u);
    EXPECT_EQ(closed.front(), closed.back());
    EXPECT_EQ(closed[0].x, 0.0);
    EXPECT_EQ(closed[5].x, 0.0);
}

TEST(ShapeCrop, LayerCropRemovesOutsideShapes) {
    auto layer = CreateShapeLayer(2);
    ShapeObjectImpl* inside = layer->AddShapeObject(std::vector<Point>{{1, 1, 0}, {2, 2, 0}});
    layer->AddShapeObject(std::vector<Point>{{50, 50, 0}, {60, 60, 0}});
    ShapeObjectImpl* crossing = layer->AddShapeObject(std::vector<Point>{{5, 5, 0}, {15, 5, 0}, {15, 6, 0}});
    std::vector<ShapeObjectImpl*> in, out, cross;
    // Success means that nothing lies outside, and then the three lists stay empty; they are
    // filled when the box does not hold everything.
    EXPECT_TRUE(layer->IsGeometryStrictlyInBoundingBox(Box2{{-100, -100}, {100, 100}}, in, out, cross).Success);
    EXPECT_TRUE(in.empty() && out.empty() && cross.empty());
    EXPECT_FALSE(layer->IsGeometryStrictlyInBoundingBox(Box2{{0, 0}, {10, 10}}, in, out, cross).Success);
    EXPECT_EQ(in, (std::vector<ShapeObjectImpl*>{inside}));
    EXPECT_EQ(cross, (std::vector<ShapeObjectImpl*>{crossing}));
    layer->SetModified(false);
    // With false the crop removes shapes that are wholly outside and leaves crossing ones whole:
    // `crossing` keeps its three points up to x = 15. The later call with true cuts it.
    ASSERT_TRUE(layer->CropGeometry(Box2{{0, 0}, {10, 10}}, false).Success);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_EQ(crossing->Parts[0].Points.size(), 3u);
    ASSERT_TRUE(layer->CropGeometry(Box2{{0, 0}, {10, 10}}, true).Success);
    // The last point's next neighbour is the first point, which is inside: it moves too.
    EXPECT_EQ(PointsOf(crossing), (std::vector<Point>{{5, 5, 0}, {10, 5, 0}, {10, 6, 0}}));
    EXPECT_EQ(layer->GetExtent().max.x, 10.0);
    // Points on the border belong to the box, so after the cut nothing is left to crop and the
    // call says so.
    EXPECT_EQ(layer->CropGeometry(Box2{{0, 0}, {10, 10}}, true).Message,
              "No layer geometry found outside the BoundingBox!");
}

TEST(ShapeLayerCopies, CloneEmptyCopyAndClearing) {
    auto layer = CreateShapeLayer(2);
    layer->SetName("roads");
    auto* id = layer->AddHeaderObject("Id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
    auto* kind = layer->AddHeaderObject("Kind", static_cast<std::int32_t>(::Data::Structures::ValueType::String));
    ASSERT_TRUE(layer->AddAlias(kind, "Type"));
    layer->SetIdentifierName("Id");
    layer->SetReadOnly(true);
    layer->SetThirdLayerFlag(true);
    ShapeObjectImpl* a = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}, {1, 0, 0}});
    a->SetAttributeValue(id, ::Data::Variant(std::int32_t{7}), false);
    a->SetAttributeValue(kind, ::Data::Variant::FromString("road"), false);
    a->GetExtras().Name = "first";
    layer->SetGroupByAttributes({kind});

    // The copy without shapes still takes the name, identifier, aliases, flags and groups.
    Core::Ptr<ShapeLayerImpl> empty = layer->Clone(false);
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
    EXPECT_STREQ(empty->GetName(), "roads");
    EXPECT_STREQ(empty->GetIdentifierName(), "Id");
    EXPECT_TRUE(empty->ContainsAlias("Type"));
    EXPECT_TRUE(empty->IsReadOnly());
    EXPECT_TRUE(empty->GetThirdLayerFlag());
    EXPECT_EQ(empty->GetGroups().size(), layer->GetGroups().size());

    // With shapes the copy also brings the values and the name kept in the extras, sorts the shape
    // into a group and fills an index of its own.
    Core::Ptr<ShapeLayerImpl> full = layer->Clone(true);
    ASSERT_EQ(full->GetShapeObjectCount(), 1);
    ShapeObjectImpl* copied = full->GetShapeObjectAt(std::uint64_t{0});
    EXPECT_EQ(copied->GetName(), "first");
    EXPECT_EQ(copied->Values[0].Value.ToInt64(), 7);
    EXPECT_NE(copied->GetGroup(), nullptr);
    EXPECT_EQ(full->GetSpatialIndex()->Count(), 1);

    // CreateEmptyCopy carries much less than Clone(false): the attributes without aliases and no
    // layer name. The Int32 attribute comes back as Int64, so code that compares types must expect
    // that.
    Core::Ptr<ShapeLayerImpl> bare = layer->CreateEmptyCopy();
    EXPECT_EQ(bare->GetAttributeCount(), 2);
    EXPECT_EQ(bare->GetAttributeHeader("Id")->GetDataType(),
              static_cast<std::int32_t>(::Data::Structures::ValueType::Int64));
    EXPECT_FALSE(bare->ContainsAlias("Type"));
    EXPECT_STREQ(bare->GetName(), "");

    layer->SetReadOnly(false);
    layer->SelectShapeObject(a, false);
    layer->ClearShapeObjects();
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 0u);
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), 0);
    EXPECT_TRUE(layer->IsModified());

    full->RemoveShapeObjectsOneByOne();
    EXPECT_EQ(full->GetShapeObjectCount(), 0);
}

// Random edits outside bulk insertion keep every box, the extent and the index true.
TEST(ShapeIndexProperty, RandomEditsAgreeWithARebuiltIndex) {
    std::mt19937 random(20261218);
    std::uniform_real_distribution<double> coordinate(0.0, 100.0), step(-6.0, 6.0);
    // Value 7 has no case and falls to the default, which removes a pair of shapes.
    std::uniform_int_distribution<int> operation(0, 9);
    for (std::int32_t type : {2, 3}) {
        SCOPED_TRACE(type);
        auto layer = CreateShapeLayer(type);
        // Takes a random walk of `count` points with steps up to 6 in x and y. For polygons the
        // first point is repeated, so the part has one point more.
        auto randomPart = [&](std::size_t count) {
            std::vector<Point> points;
            double x = coordinate(random), y = coordinate(random);
            for (std::size_t i = 0; i < count; ++i) {
                points.push_back({x, y, 0});
                x += step(random);
                y += step(random);
            }
            if (type == 3)
                points.push_back(points.front());
            return points;
        };
        for (int round = 0; round < 400; ++round) {
            const int count = layer->GetShapeObjectCount();
            // `count` is taken at the start of the round, so a shape must be picked before the
            // round changes the layer. The pair in the default case is picked before its removal
            // for that reason.
            auto pick = [&]() {
                return layer->GetShapeObjectAt(
                    static_cast<std::uint64_t>(std::uniform_int_distribution<int>(0, count - 1)(random)));
            };
            // Below three shapes the round adds one, which keeps the range of `pick` valid.
            const int op = count < 3 ? 0 : operation(random);
            switch (op) {
            case 0: layer->AddShapeObject(randomPart(5)); break;
            case 1: {
                ShapeObjectImpl* shape = pick();
                // Toggling lets the selection grow and shrink, and entries pile up in the copy
                // list; the removals of other rounds must then clean both.
                layer->SelectShapeObject(shape, true);
                layer->CopyList().push_back(shape);
                break;
            }
            case 2: layer->RemoveShapeObject(pick()); break;
            case 3: {
                ShapeObjectImpl* shape = pick();
                // Earlier rounds may have taken away the parts, and the last point of a part is
                // left alone here.
                if (!shape->Parts.empty() && shape->Parts[0].Points.size() > 1)
                    shape->RemovePoint(0, 0);
                break;
            }
            case 4: pick()->AddPart(ShapePart(randomPart(4))); break;
            case 5: pick()->Simplify(2.0); break;
            case 6: {
                const double x = coordinate(random), y = coordinate(random);
                layer->CropShapeObject(pick(), Box2{{x - 30, y - 30}, {x + 30, y + 30}});
                break;
            }
            case 8: {
                ShapeObjectImpl* shape = pick();
                const std::vector<Point> points = randomPart(3);
                if (!shape->Parts.empty())
                    shape->SetPartPoints(0, points.data(), static_cast<std::int32_t>(points.size()), nullptr);
                break;
            }
            case 9: {
                ShapeObjectImpl* shape = pick();
                // A shape may end up without parts and stays in the layer. It must then be gone
                // from the index, which the helper checks by counting shapes with points.
                if (shape->Parts.size() > 1)
                    shape->RemovePart(std::int32_t{0});
                else
                    shape->RemoveAllParts();
                break;
            }
            default: {
                std::vector<ShapeObjectImpl*> some{pick(), pick()};
                // Two picks can give the same shape, and then it is passed once.
                layer->RemoveShapeObjects(some[0] == some[1] ? std::vector<ShapeObjectImpl*>{some[0]} : some);
                break;
            }
            }
            ExpectIndexConsistent(*layer, random);
            if (testing::Test::HasFatalFailure())
                return;
        }
        // A rebuilt index answers as the maintained one did.
        std::vector<std::int32_t> before;
        layer->GetSpatialIndex()->Search(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{50, 50, 0}.data(),
                                         [&](ShapeObjectImpl* const& shape) {
                                             before.push_back(layer->IndexOf(shape));
                                             return true;
                                         });
        layer->RebuildSpatialIndex();
        std::vector<std::int32_t> after;
        layer->GetSpatialIndex()->Search(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{50, 50, 0}.data(),
                                         [&](ShapeObjectImpl* const& shape) {
                                             after.push_back(layer->IndexOf(shape));
                                             return true;
                                         });
        // An index visits its entries in an order that depends on how it was built, so the
        // positions are sorted before they are compared.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

TEST(ShapeEdits, ClassifyPolygonPartsSortsRingsByContainment) {
    auto layer = CreateShapeLayer(3);
    // Hole first, then its outer ring, then a second polygon.
    std::vector<ShapePart> parts{ShapePart(Square(2, 2, 2)), ShapePart(Square(0, 0, 10)), ShapePart(Square(20, 0, 5))};
    ShapeObjectImpl* shape = layer->AddShapeObject(parts, {});
    // No part is marked beforehand; the call finds the hole by containment, puts it right after
    // its outer ring and leaves the separate polygon last.
    shape->ClassifyPolygonParts();
    ASSERT_EQ(shape->Parts.size(), 3u);
    EXPECT_EQ(PointsOf(shape, 0), Square(0, 0, 10));
    EXPECT_EQ(shape->Parts[0].Hole, 0);
    EXPECT_EQ(PointsOf(shape, 1), Square(2, 2, 2));
    EXPECT_EQ(shape->Parts[1].Hole, 1);
    EXPECT_EQ(shape->Parts[2].Hole, 0);
    // The hole is now subtracted: 100 - 4 + 25 = 121. The search after it shows that the reordered
    // parts are still covered by the index.
    EXPECT_EQ(shape->GetArea(), 100.0 - 4.0 + 25.0);
    EXPECT_EQ(layer->GetShapesInBox(21, 1, 22, 2).size(), 1u);
}

TEST(ShapeEdits, ClassifyPolygonPartsOnTouchingAndManyRings) {
    auto layer = CreateShapeLayer(3);
    // Holes that share a vertex or an edge with their outer ring are holes; a ring that
    // crosses the outline is not.
    std::vector<ShapePart> touching{ShapePart(Square(0, 0, 10)),
                                    ShapePart(std::vector<Point>{{0, 0, 0}, {2, 5, 0}, {5, 2, 0}, {0, 0, 0}}),
                                    ShapePart(std::vector<Point>{{10, 0, 0}, {5, 0, 0}, {5, 5, 0}, {10, 0, 0}}),
                                    ShapePart(std::vector<Point>{{8, 8, 0}, {12, 8, 0}, {12, 9, 0}, {8, 8, 0}})};
    // The second ring touches the corner (0, 0), the third lies with one side on y = 0, and the
    // fourth reaches from x = 8 to 12 across the border at 10.
    ShapeObjectImpl* shape = layer->AddShapeObject(touching, {});
    shape->ClassifyPolygonParts();
    ASSERT_EQ(shape->Parts.size(), 4u);
    EXPECT_EQ(shape->Parts[1].Hole, 1);
    EXPECT_EQ(shape->Parts[2].Hole, 1);
    EXPECT_EQ(shape->Parts[3].Hole, 0);

    // Nested rings of many points alternate outer and hole, and a grid of small rings
    // stays outer: sizes that took seconds when every ring met every other point by point.
    std::vector<ShapePart> nested;
    constexpr int Rings = 200;
    constexpr int Points = 200;
    // Counting down puts the largest ring first, so part i lies inside i others and is a hole when
    // i is odd. Each outer ring is then already followed by its hole, and the order stays the
    // same.
    for (int r = Rings; r >= 1; --r) {
        std::vector<Point> ring;
        for (int k = 0; k < Points; ++k) {
            const double angle = 2 * std::acos(-1.0) * k / Points;
            ring.push_back({r * std::cos(angle), r * std::sin(angle), 0});
        }
        ring.push_back(ring.front());
        nested.emplace_back(ring);
    }
    std::vector<ShapePart> grid;
    // Squares start 3 apart and are at most 2 wide, so they do not touch; 150 of them make a row.
    for (int i = 0; i < 20000; ++i)
        grid.emplace_back(Square(1000 + 3 * (i % 150), 3 * (i / 150), 1 + 0.5 * (i % 3)));
    for (const bool isGrid : {false, true}) {
        const std::vector<ShapePart>& parts = isGrid ? grid : nested;
        ShapeObjectImpl* many = layer->AddShapeObject(parts, {});
        many->ClassifyPolygonParts();
        ASSERT_EQ(many->Parts.size(), parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i)
            ASSERT_EQ(many->Parts[i].Hole, isGrid ? 0 : static_cast<std::int32_t>(i % 2)) << i;
    }
}

// Two nests of squares side by side, their rings shuffled: each ring is a hole of the next
// larger ring of its own nest when it lies inside an odd number of rings, and outer rings
// keep their order with their holes after them.
TEST(ShapeEdits, ClassifyPolygonPartsOnShuffledNests) {
    auto layer = CreateShapeLayer(3);
    std::vector<ShapePart> parts;
    std::vector<std::pair<int, int>> rings; // nest, depth
    for (int nest = 0; nest < 2; ++nest)
        for (int depth = 0; depth < 6; ++depth) {
            // Each square starts one unit further in and is 2 smaller, so sides run from 20 to 10
            // with a gap of 1 all round, and parts[6 * nest + depth] is the ring at that depth.
            parts.emplace_back(Square(100 * nest + depth, depth, 20 - 2 * depth));
            rings.emplace_back(nest, depth);
        }
    std::vector<std::size_t> order(parts.size());
    // 5 and 12 have no common factor, so the steps of 5 reach each index once.
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = (i * 5) % order.size(); // 0 5 10 3 8 1 6 11 4 9 2 7
    std::vector<ShapePart> shuffled;
    for (const std::size_t i : order)
        shuffled.push_back(parts[i]);
    ShapeObjectImpl* shape = layer->AddShapeObject(shuffled, {});
    shape->ClassifyPolygonParts();
    ASSERT_EQ(shape->Parts.size(), parts.size());
    // Outer rings in their given order, each followed by the ring just inside it.
    std::vector<std::size_t> expected;
    for (const std::size_t i : order)
        if (rings[i].second % 2 == 0) {
            // Even depths are outer rings. With six depths to a nest, an even one is followed by
            // an odd one of the same nest, so i + 1 is its hole.
            expected.push_back(i);
            expected.push_back(i + 1);
        }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(PointsOf(shape, k), Square(100 * rings[expected[k]].first + rings[expected[k]].second,
                                             rings[expected[k]].second, 20 - 2 * rings[expected[k]].second));
        EXPECT_EQ(shape->Parts[k].Hole, static_cast<std::int32_t>(k % 2));
    }
}

// More nests side by side than rings are tried before the boxes are searched, their
// areas interleaved from nest to nest (pairs of nests of equal sizes) and their rings
// shuffled: every ring still finds the next larger ring of its own nest.
TEST(ShapeEdits, ClassifyPolygonPartsOnManyInterleavedNests) {
    auto layer = CreateShapeLayer(3);
    constexpr int Nests = 150;
    constexpr int Depth = 5;
    std::vector<ShapePart> parts;
    std::vector<std::pair<int, int>> rings; // nest, depth
    // Nests stand 30 apart and are at most 20.074 wide, so they do not meet. The small addition,
    // taken modulo 75, makes nests n and n + 75 equal in size and keeps the areas of one depth
    // close together.
    auto square = [](int nest, int depth) {
        return Square(30 * nest + depth, depth, 20 - 2 * depth + 0.001 * (nest % (Nests / 2)));
    };
    for (int k = 0; k < Nests * Depth; ++k) {
        // 7 has no common factor with 750, so each ring comes once; the remainder by 150 gives the
        // nest and the quotient the depth.
        const int at = (k * 7) % (Nests * Depth);
        rings.emplace_back(at % Nests, at / Nests);
        parts.emplace_back(square(rings.back().first, rings.back().second));
    }
    ShapeObjectImpl* shape = layer->AddShapeObject(parts, {});
    shape->ClassifyPolygonParts();
    ASSERT_EQ(shape->Parts.size(), parts.size());
    std::vector<std::pair<int, int>> expected;
    for (const auto& [nest, depth] : rings)
        if (depth % 2 == 0) {
            expected.emplace_back(nest, depth);
            // Depth 4 is the innermost ring and an outer one, so it has no hole after it.
            if (depth + 1 < Depth)
                expected.emplace_back(nest, depth + 1);
        }
    ASSERT_EQ(expected.size(), parts.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(PointsOf(shape, k), square(expected[k].first, expected[k].second));
        // The mark follows the depth here, not k: five rings to a nest break the alternation of
        // outer ring and hole.
        EXPECT_EQ(shape->Parts[k].Hole, expected[k].second % 2);
    }
}

TEST(ShapeLayerUpperOperations, QueriesByCoordinates) {
    auto layer = CreateShapeLayer(2);
    ShapeObjectImpl* line = layer->AddShapeObject(std::vector<Point>{{0, 0, 0}, {10, 0, 0}});
    layer->AddShapeObject(std::vector<Point>{{0, 5, 0}, {10, 5, 0}});
    const double at[] = {4, 0, 0};
    // Coordinates come as flat x, y, z triples and the number counts points, not doubles.
    EXPECT_EQ(layer->GetShapesAtPoints(at, 1), (std::vector<ShapeObjectImpl*>{line}));
    const auto hits = layer->GetShapeHitsAtPoints(at, 1);
    ASSERT_EQ(hits.size(), 1u);
    // The hit has segment -1 and coordinate 0 although the point asked for is at x = 4, so it
    // tells which shape was met and not where.
    EXPECT_EQ(hits[0].Segment, -1);
    EXPECT_EQ(hits[0].X, 0.0);
    const double cut[] = {5, -1, 0, 5, 1, 0};
    // The cut at x = 5 runs from y = -1 to 1 and meets the line at y = 0 but not the one at 5. The
    // ring below encloses both.
    EXPECT_EQ(layer->GetShapesOnLine(cut, 2).size(), 1u);
    const double ring[] = {-1, -1, 0, 11, -1, 0, 11, 6, 0, -1, 6, 0, -1, -1, 0};
    EXPECT_EQ(layer->GetShapesInPolygon(ring, 5).size(), 2u);
    EXPECT_THROW(layer->GetShapesAtPoints(nullptr, 1), std::runtime_error);
    // From (0, 0.5) the first line is 0.5 away and the second 4.5; the one result is the nearer.
    const auto closest = layer->GetClosestShapesInfo(0, 0.5, 0, 1, 1, 0);
    ASSERT_EQ(closest.size(), 1u);
    EXPECT_EQ(closest[0].Shape, line);
    EXPECT_EQ(closest[0].Segment, -1);
}

TEST(ShapeLayerCopies, CopyThroughTheInterface) {
    auto layer = CreateShapeLayer(3);
    layer->SetName("parcels");
    auto* id = layer->AddHeaderObject("Id", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
    id->SetProperty("SHAPE_WIDTH", 12);
    ASSERT_TRUE(layer->AddAlias(id, "Key"));
    layer->SetIdentifierName("Id");
    ZR::Structures::_STYLE record = *layer->GetStyleRecord();
    record.Symbols[ZR::Structures::_STYLE::Outline].Size = 4.0f;
    layer->SetStyleRecord(record);
    ShapeObjectImpl* plain = AddPolygon(*layer, {Square(0, 0, 10), Square(2, 2, 2)});
    ShapeObjectImpl* styled = AddPolygon(*layer, {Square(20, 0, 5)});
    ZR::Structures::_STYLE own = record;
    // One shape gets a style of its own and the other keeps to the layer's, so the copy has to
    // tell them apart.
    own.Symbols[ZR::Structures::_STYLE::Fill].Color.r = 0.125f;
    styled->SetStyle(CreateStyleObject(own));
    plain->SetAttributeValue(id, ::Data::Variant(std::int32_t{5}), false);

    const Core::Ptr<ZR::Interfaces::IShapeLayer> source(layer.GetRaw());
    // The new pointer takes its reference before the returned one is dropped at the end of the
    // expression, so the copy stays alive through the cast.
    auto copy =
        Core::Ptr<ShapeLayerImpl>(dynamic_cast<ShapeLayerImpl*>(CopyShapeLayer(source, true, true, true).GetRaw()));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->GetName(), "parcels");
    EXPECT_STREQ(copy->GetIdentifierName(), "Id");
    EXPECT_TRUE(copy->ContainsAlias("Key"));
    EXPECT_EQ(GetHeaderProperties(Core::Ptr<ZR::Interfaces::IAttributeHeader>(copy->GetAttributeHeader("Id")))
                  .at("SHAPE_WIDTH"),
              12);
    EXPECT_EQ(copy->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Outline].Size, 4.0f);
    ASSERT_EQ(copy->GetShapeObjectCount(), 2);
    ShapeObjectImpl* first = copy->GetShapeObjectAt(std::uint64_t{0});
    ShapeObjectImpl* second = copy->GetShapeObjectAt(std::uint64_t{1});
    // 100 - 4: the inner ring has to arrive as a hole, not as a second polygon.
    EXPECT_EQ(first->GetArea(), 96.0);
    EXPECT_EQ(first->Values[0].Value.ToInt64(), 5);
    EXPECT_FALSE(first->HasOwnStyle());
    EXPECT_TRUE(second->HasOwnStyle());
    EXPECT_EQ(second->Style->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.r, 0.125f);
    EXPECT_EQ(copy->GetSpatialIndex()->Count(), 2);

    auto bare = CopyShapeLayer(source, false, false, false);
    EXPECT_EQ(bare->GetShapeObjectCount(), 0);
    EXPECT_EQ(bare->GetAttributeCount(), 1);
    EXPECT_EQ(HeaderNames({id}), (std::vector<std::string>{"Id"}));
    EXPECT_TRUE(HasAttribute(layer->GetShapeHeader(), "id"));
    EXPECT_EQ(GetGeometryType(layer->GetShapeHeader()), 3);
}

namespace {

// Half the cross product of two sides, measured in the plane; z plays no part and the order of the
// corners does not matter.
double TriangleArea(const Point& a, const Point& b, const Point& c) {
    return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
}

// Triangles cover the polygon exactly: their areas sum to its area and each lies in it.
void ExpectTrianglesCover(ShapeObjectImpl* shape) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    const std::int32_t count = shape->GetTriangles(array.GetAddressOf(), nullptr);
    ASSERT_TRUE(array);
    // A triangle takes 72 bytes, three corners of three doubles, with no sharing of corners
    // between triangles. The cast below relies on that layout.
    ASSERT_EQ(array->GetSize(), static_cast<std::uint64_t>(count) * 72u);
    const auto* points = static_cast<const Point*>(array->GetData());
    double area = 0.0;
    const auto polygons = SplitPolygonParts(shape);
    for (std::int32_t t = 0; t < count; ++t) {
        const Point& a = points[3 * t];
        const Point& b = points[3 * t + 1];
        const Point& c = points[3 * t + 2];
        area += TriangleArea(a, b, c);
        // The centre is tested because corners lie on the rings themselves. Contains with false
        // leaves out the holes, so a triangle centred over a hole fails.
        const Point centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, 0};
        bool inside = false;
        for (const auto& polygon : polygons)
            inside = inside || polygon.Contains(centre, false);
        EXPECT_TRUE(inside) << centre.x << " " << centre.y;
    }
    // An overlap would make the sum too large and a gap too small. The tolerance grows with the
    // area and does not fall below 1e-9.
    EXPECT_NEAR(area, shape->GetArea(), 1e-9 * std::max(1.0, shape->GetArea()));
}

} // namespace

TEST(ShapeTriangles, PolygonsWithHolesAreCoveredExactly) {
    auto layer = CreateShapeLayer(3);
    // Concave comb with two holes in its spine.
    ShapeObjectImpl* comb = AddPolygon(*layer, {{{0, 0, 0},
                                                 {30, 0, 0},
                                                 {30, 20, 0},
                                                 {25, 20, 0},
                                                 {25, 8, 0},
                                                 {20, 8, 0},
                                                 {20, 20, 0},
                                                 {15, 20, 0},
                                                 {15, 8, 0},
                                                 {10, 8, 0},
                                                 {10, 20, 0},
                                                 {0, 20, 0},
                                                 {0, 0, 0}},
                                                Square(2, 2, 3),
                                                Square(20, 2, 4)});
    ExpectTrianglesCover(comb);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(0.5, 1.0);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::vector<Point>> rings;
        for (double scale : {10.0, 3.0, 2.0}) {
            std::vector<Point> ring;
            const int count = 6 + i % 9;
            for (int k = 0; k < count; ++k) {
                const double angle = 2 * 3.141592653589793 * k / count;
                // The outer ring stays beyond 13 from the centre, the holes within 11.
                const double r = scale * (scale == 10.0 ? jitter(random) * 3 : jitter(random));
                // The holes are centred at -8 and 8 with radii up to 3 and 2, so they reach 11 and
                // 10 from the middle and do not meet. With six points at radius 15 the outer
                // ring's sides come no nearer than 15 * cos(30 degrees) = 12.99.
                const double cx = scale == 2.0 ? 8.0 : (scale == 3.0 ? -8.0 : 0.0);
                ring.push_back({cx + r * std::cos(angle), r * std::sin(angle), 0});
            }
            ring.push_back(ring.front());
            rings.push_back(ring);
        }
        ShapeObjectImpl* shape = AddPolygon(*layer, rings);
        SCOPED_TRACE(i);
        ExpectTrianglesCover(shape);
    }
}

TEST(ShapeTriangles, DiscsAndBands) {
    auto points = CreateShapeLayer(1);
    ShapeObjectImpl* point = points->AddShapeObject(std::vector<Point>{{0, 0, 4}, {10, 0, 4}});
    Core::Ptr<::Data::Interfaces::IArray> array;
    // Two points give 28 triangles, 14 to each disc, and the corners take the height of the point.
    EXPECT_EQ(point->GetTriangles(array.GetAddressOf(), nullptr), 28);
    EXPECT_EQ(static_cast<const Point*>(array->GetData())[0].z, 4.0);
    auto lines = CreateShapeLayer(2);
    ShapeObjectImpl* line = lines->AddShapeObject(std::vector<Point>{{0, 0, 1}, {10, 0, 2}, {10, 10, 3}});
    Core::Ptr<::Data::Interfaces::IArray> band;
    const std::int32_t count = line->GetTriangles(band.GetAddressOf(), nullptr);
    EXPECT_EQ(count, 4);
    double area = 0.0;
    const auto* corners = static_cast<const Point*>(band->GetData());
    for (std::int32_t t = 0; t < count; ++t)
        area += TriangleArea(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
    // Two segments of length 10, width 2, mitred at the corner.
    EXPECT_NEAR(area, 40.0, 1e-9);
    Core::Ptr<::Data::Interfaces::IArray> none;
    // A line with one point has no segment and so gives no triangles.
    EXPECT_EQ(lines->AddShapeObject(std::vector<Point>{{0, 0, 0}})->GetTriangles(none.GetAddressOf(), nullptr), 0);
}
