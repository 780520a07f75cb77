/*
 * Exercises the merge that carries shapes from a source layer into a display layer, with and
 * without an attribute filter, together with selection, colour and the key set. Most tests append
 * shapes to the source, call UpdateLayerShapes and read the display layer back. SetAttributeFilter
 * does not itself change the display; the next UpdateLayerShapes does. Source and display need the
 * same layout, so displays are usually made with CloneLayout. The merged count tracks how far into
 * the source an incremental merge has come, while shape keys keep a shape from being shown twice.
 */
#include "ShapeAccessTestSupport.h"

#include <Core/LogRecord.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

using namespace ShapeAccessTests;
using ZR::Spatial::Shape::Services::ShapeAccessImplBase;

namespace {

// The log checks compare whole entries, so this text has to match the logged one character for
// character.
const std::string MismatchText =
    "Layers are not same. Geometry and attributes must match. Also Id attribute must be the same";

// Members initialise in the order they are declared: Display is cloned from Source and Access
// takes both, so reordering them would read pointers that are not set yet.
struct Pair {
    Core::Ptr<ShapeLayerImpl> Source = MakeLayer();
    Core::Ptr<ShapeLayerImpl> Display = Source->CloneLayout();
    Core::Ptr<TestAccess> Access = Core::MakeObject<TestAccess>(Source, Display, "ID");
};

// Takes its list by value, so the caller's order survives. It is for checks where the set of names
// matters and their order in the display layer does not.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ShapeAccessBase, DisplayLayerAndLimits) {
    // An access can be built over no layers at all; it is the request for the display layer that
    // throws.
    auto empty = Core::MakeObject<TestAccess>(nullptr, nullptr, "ID");
    ZR_EXPECT_THROW_MESSAGE(empty->GetDisplayLayer(), "Display layer is nullptr!");

    Pair pair;
    // Both sides must be pointers to the interface, because the address of a base part can differ
    // from that of the whole object.
    EXPECT_EQ(pair.Access->GetDisplayLayer().GetInterface().GetRaw(),
              static_cast<ZR::Interfaces::IShapeLayer*>(pair.Display.GetRaw()));
    EXPECT_EQ(pair.Access->GetShapeLimit(), 1000);
    for (int limit : {0, -5}) {
        // A new capture for each pass keeps the first limit's entry out of the second comparison,
        // which expects exactly one.
        ZrTesting::LogCapture log;
        ZR_EXPECT_THROW_MESSAGE(pair.Access->SetShapeLimit(limit), "Limit cannot be set to zero or lower.");
        EXPECT_EQ(log.Joined("|"),
                  (std::vector<std::string>{
                      "7|ZR::Spatial::Shape::Services::ShapeAccessImplBase::SetShapeLimit|Limit cannot be set to zero "
                      "or lower."}));
        // A refused limit leaves the previous one in force.
        EXPECT_EQ(pair.Access->GetShapeLimit(), 1000);
    }
    // One is the smallest limit accepted.
    pair.Access->SetShapeLimit(1);
    EXPECT_EQ(pair.Access->GetShapeLimit(), 1);
    // Neither a refused nor an accepted limit starts a load, unlike a change of filter.
    EXPECT_EQ(pair.Access->Loads, 0);
}

TEST(ShapeAccessBase, AttributeFilterKeepsOnePairAndAlwaysReloads) {
    Pair pair;
    pair.Access->SetAttributeFilter("NAME", "Riv");
    EXPECT_EQ(pair.Access->Filter().size(), 1u);
    // An empty value removes the pair instead of storing a filter that matches everything.
    pair.Access->SetAttributeFilter("NAME", "");
    EXPECT_TRUE(pair.Access->Filter().empty());
    pair.Access->SetAttributeFilter("", "Riv");
    EXPECT_TRUE(pair.Access->Filter().empty());
    // The third call found the filter already empty and left it so, yet it counts as a load like
    // the other two.
    EXPECT_EQ(pair.Access->Loads, 3);
    // With the filter empty the next merge is incremental.
    AddShape(*pair.Source, 1, "Oak");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Names(*pair.Display), (std::vector<std::string>{"Oak"}));
    EXPECT_EQ(pair.Access->GetMergedCount(), 1u);
}

// Clearing the filter shows the whole source again, each shape once, whatever the filter
// left in the display layer; later merges copy only what is appended.
TEST(ShapeAccessBase, AMergeAfterAClearedFilterShowsEveryShapeOnce) {
    // The filters leave nothing, the first source shape, or a shape from the middle. With "l" only
    // Elm stays: a merge that resumed at the display's count of 1 would copy Elm and Ash, showing
    // Elm twice and Oak not at all.
    const std::vector<std::pair<std::string, std::vector<std::string>>> filters = {
        {"zzz", {}}, {"Oak", {"Oak"}}, {"l", {"Elm"}}};
    for (const auto& [value, shown] : filters) {
        Pair pair;
        AddShape(*pair.Source, 1, "Oak");
        AddShape(*pair.Source, 2, "Elm");
        AddShape(*pair.Source, 3, "Ash");
        pair.Access->UpdateLayerShapes();
        pair.Access->SetAttributeFilter("NAME", value);
        pair.Access->UpdateLayerShapes();
        EXPECT_EQ(Names(*pair.Display), shown) << value;
        pair.Access->SetAttributeFilter("NAME", "");
        pair.Access->UpdateLayerShapes();
        EXPECT_EQ(Sorted(Names(*pair.Display)), (std::vector<std::string>{"Ash", "Elm", "Oak"})) << value;
        // The count is the source's size again, so the next merge starts at index 3, where Fir is
        // appended.
        EXPECT_EQ(pair.Access->GetMergedCount(), 3u) << value;
        AddShape(*pair.Source, 4, "Fir");
        pair.Access->UpdateLayerShapes();
        EXPECT_EQ(Sorted(Names(*pair.Display)), (std::vector<std::string>{"Ash", "Elm", "Fir", "Oak"})) << value;
    }
}

TEST(ShapeAccessBase, IncrementalMergeCopiesOnlyAppendedShapes) {
    Pair pair;
    AddShape(*pair.Source, 1, "Oak");
    AddShape(*pair.Source, 2, "Elm");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Names(*pair.Display), (std::vector<std::string>{"Oak", "Elm"}));
    AddShape(*pair.Source, 3, "Ash");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Names(*pair.Display), (std::vector<std::string>{"Oak", "Elm", "Ash"}));
    EXPECT_EQ(pair.Access->GetMergedCount(), 3u);
    EXPECT_EQ(pair.Access->GetShapeCount(), 3u);

    // After a shrink nothing is copied and the count takes the new size.
    pair.Source->RemoveShapeObject(pair.Source->GetShapeObjectAt(std::uint64_t{2}));
    // The higher index goes first, because removing index 1 would move Ash down and leave nothing
    // at index 2.
    pair.Source->RemoveShapeObject(pair.Source->GetShapeObjectAt(std::uint64_t{1}));
    pair.Access->UpdateLayerShapes();
    // An incremental merge does not delete: Elm and Ash stay on display although the source holds
    // only Oak.
    EXPECT_EQ(pair.Display->GetShapeObjectCount(), 3);
    EXPECT_EQ(pair.Access->GetMergedCount(), 1u);
}

TEST(ShapeAccessBase, IncrementalMergeRefusesOtherLayoutsAndMissingSource) {
    auto source = MakeLayer();
    AddShape(*source, 1, "Oak");
    // This layer has NAME as its identifier where the source has ID, which is enough for the
    // layouts to count as different.
    auto display = MakeLayer("NAME");
    auto access = Core::MakeObject<TestAccess>(source, display, "ID");
    {
        ZrTesting::LogCapture log;
        access->UpdateLayerShapes();
        EXPECT_EQ(log.Joined("|"),
                  (std::vector<std::string>{"6|ZR::Spatial::Shape::Services::ShapeAccessImplBase::UpdateLayerShapes|" +
                                            MismatchText}));
    }
    EXPECT_EQ(display->GetShapeObjectCount(), 0);
    // A refused merge must not advance the count, or Oak would be passed over by a later merge.
    EXPECT_EQ(access->GetMergedCount(), 0u);

    auto orphan = Core::MakeObject<TestAccess>(nullptr, display, "ID");
    // The capture starts after the access is built, so the single expected entry comes from the
    // merge. A missing source is logged and the call returns normally.
    ZrTesting::LogCapture log;
    EXPECT_NO_THROW(orphan->UpdateLayerShapes());
    EXPECT_EQ(log.Joined("|"),
              (std::vector<std::string>{
                  "6|ZR::Spatial::Shape::Services::ShapeAccessImplBase::UpdateLayerShapes|Source layer must is null"}));
}

TEST(ShapeAccessBase, ClearedLayersRefillWholeAndNeverTwice) {
    Pair pair;
    AddShape(*pair.Source, 1, "Oak");
    AddShape(*pair.Source, 2, "Elm");
    pair.Access->UpdateLayerShapes();
    // Display, merged count and keys have to be reset together. A count left at 2 would start the
    // refill past Oak and Elm, and keys left behind would make both look already shown.
    pair.Access->Clear();
    EXPECT_EQ(pair.Display->GetShapeObjectCount(), 0);
    EXPECT_EQ(pair.Access->GetMergedCount(), 0u);
    EXPECT_TRUE(pair.Access->AddedKeys().empty());
    AddShape(*pair.Source, 1, "Oak");
    AddShape(*pair.Source, 2, "Elm");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Names(*pair.Display), (std::vector<std::string>{"Oak", "Elm"}));

    // A source that delivers shown shapes again (a reload without a clear) adds only new keys.
    AddShape(*pair.Source, 2, "Elm");
    AddShape(*pair.Source, 3, "Ash");
    pair.Access->UpdateLayerShapes();
    // Key 2 is already known, so the second Elm is skipped; key 3 is new, so Ash is appended.
    EXPECT_EQ(Names(*pair.Display), (std::vector<std::string>{"Oak", "Elm", "Ash"}));
}

TEST(ShapeAccessBase, FilteredMergeBySubstring) {
    Pair pair;
    AddShape(*pair.Source, 1, "River");
    AddShape(*pair.Source, 2, "Rivulet");
    AddShape(*pair.Source, 3, "river bank");
    AddShape(*pair.Source, 4, "Hill");
    AddShape(*pair.Source, 1, "Riverside"); // same key as the first: the first wins
    pair.Access->UpdateLayerShapes();
    // Five source shapes carry four different keys, so Riverside is missing here and must stay
    // missing under the filters below.
    ASSERT_EQ(pair.Display->GetShapeObjectCount(), 4);
    // Select Rivulet; Hill goes away; river bank (lower case) is not kept.
    pair.Display->SelectShapeObject(pair.Display->GetShapeObjectAt(std::uint64_t{1}), false);

    pair.Access->SetAttributeFilter("NAME", "Riv");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Sorted(Names(*pair.Display)), (std::vector<std::string>{"River", "Rivulet"}));

    // Shapes that come back after a filter that dropped them are selected again.
    pair.Access->SetAttributeFilter("NAME", "Hill");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Names(*pair.Display), (std::vector<std::string>{"Hill"}));
    // Hill is the only shape on display at this point, so it has index 0.
    pair.Display->SelectShapeObject(pair.Display->GetShapeObjectAt(std::uint64_t{0}), false);
    // All four shown names contain "i", so the shapes dropped by the previous filter come back
    // beside Hill.
    pair.Access->SetAttributeFilter("NAME", "i");
    pair.Access->UpdateLayerShapes();
    EXPECT_EQ(Sorted(Names(*pair.Display)), (std::vector<std::string>{"Hill", "River", "Rivulet", "river bank"}));
    std::vector<std::string> selected;
    for (ShapeObjectImpl* shape : pair.Access->GetSelectedShapes())
        selected.push_back(shape->GetAttributeValue("NAME").Value.GetString());
    // Hill stayed on display from its selection on and keeps it. Rivulet was selected earlier, was
    // dropped by the Hill filter and came back unselected.
    EXPECT_EQ(selected, (std::vector<std::string>{"Hill"}));
}

TEST(ShapeAccessBase, FilteredMergeFailsBeforeAnyChange) {
    auto source = MakeLayer();
    AddShape(*source, 1, "River");
    // The display layer lacks the filter column.
    auto display = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return display->AddAttributeHeader("ID", static_cast<std::int32_t>(ValueType::Int64), error);
    });
    display->SetIdentifierName("ID");
    ShapeObjectImpl* shown = display->AddNewShapeObject();
    const ::Data::Variant id(std::int64_t{7});
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shown->SetAttributeValueByNameOrAlias("ID", &id, error); });
    auto access = Core::MakeObject<TestAccess>(source, display, "ID");
    access->SetAttributeFilter("NAME", "Riv");
    // The missing column has to be found before any shape is removed. The shown shape has key 7,
    // which the source does not hold, so a merge that had begun could have lost it.
    EXPECT_THROW(access->UpdateLayerShapes(), std::runtime_error);
    ASSERT_EQ(display->GetShapeObjectCount(), 1);
    // Comparing pointers shows that the very same object is still there, not an equal one put in
    // its place.
    EXPECT_EQ(display->GetShapeObjectAt(std::uint64_t{0}), shown);
}

TEST(ShapeAccessBase, ShapesByAttribute) {
    Pair pair;
    AddShape(*pair.Source, 1, "River");
    AddShape(*pair.Source, 2, "Hill");
    // This handle is given no layer, and nothing has been merged into the display, yet the lookups
    // below find the shapes of the pair's source.
    const ShapeLayer any;
    EXPECT_EQ(pair.Access->GetShapesByAttribute(any, "NAME", "").size(), 2u);
    // An empty value matches every shape, and then the attribute name may be empty too.
    EXPECT_EQ(pair.Access->GetShapesByAttribute(any, "", "").size(), 2u);
    const auto found = pair.Access->GetShapesByAttribute(any, "NAME", "ill");
    ASSERT_EQ(found.size(), 1u);
    // The result is keyed by the text of the identifier, so ID 2 becomes "2".
    EXPECT_EQ(found.begin()->first, "2");
    // A value to search for needs an attribute to search in. An unknown attribute is refused even
    // when the value is empty.
    EXPECT_THROW(pair.Access->GetShapesByAttribute(any, "", "Riv"), std::runtime_error);
    EXPECT_THROW(pair.Access->GetShapesByAttribute(any, "HEIGHT", ""), std::runtime_error);
}

TEST(ShapeAccessBase, SelectionByKeyAndAttributeText) {
    Pair pair;
    for (std::int64_t id = 1; id <= 4; ++id)
        AddShape(*pair.Source, id, "T" + std::to_string(id));
    pair.Access->UpdateLayerShapes();
    pair.Access->SelectShapesByKey({"1", "3"});
    auto selected = pair.Access->GetSelectedShapesByKey();
    EXPECT_EQ(selected.size(), 2u);
    // Two entries in all, with both wanted keys among them, leave no room for a third, whatever
    // order the container has.
    EXPECT_EQ(selected.count("1") + selected.count("3"), 2u);
    // An empty set and the same set change nothing.
    pair.Access->SelectShapesByKey({});
    pair.Access->SelectShapesByKey({"3", "1"});
    EXPECT_EQ(pair.Access->GetSelectedShapesByKey().size(), 2u);
    // As many different keys do change the selection.
    pair.Access->SelectShapesByKey({"2", "4"});
    selected = pair.Access->GetSelectedShapesByKey();
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected.count("2") + selected.count("4"), 2u);

    EXPECT_EQ(pair.Access->GetAttributeText(0, "NAME"), "T1");
    EXPECT_EQ(pair.Access->GetAttributeText(3, "ID"), "4");
    // Valid indices are 0 to 3. An index on either side of that range, or an unknown attribute,
    // gives empty text here, where GetShapesByAttribute throws for the unknown name.
    EXPECT_EQ(pair.Access->GetAttributeText(-1, "NAME"), "");
    EXPECT_EQ(pair.Access->GetAttributeText(4, "NAME"), "");
    EXPECT_EQ(pair.Access->GetAttributeText(0, "HEIGHT"), "");
    EXPECT_EQ(pair.Access->GetAttributeNames(), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(pair.Access->GetFilterAttributeNames(), pair.Access->GetAttributeNames());
}

TEST(ShapeAccessBase, ColourReachesBothLayers) {
    Pair pair;
    // The three colour channels differ, so swapped channels would show up. The fourth value is
    // passed but not compared.
    pair.Access->SetColor({0.25f, 0.5f, 0.75f, 0.1f});
    for (ShapeLayerImpl* layer : {pair.Source.GetRaw(), pair.Display.GetRaw()}) {
        const auto& fill = layer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color;
        EXPECT_FLOAT_EQ(fill.r, 0.25f);
        EXPECT_FLOAT_EQ(fill.g, 0.5f);
        EXPECT_FLOAT_EQ(fill.b, 0.75f);
    }
}

namespace {

// Polygons with ID and NAME, every third with a hole; the fourth shape carries a style of its own.
Core::Ptr<ShapeLayerImpl> Polygons() {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName("Parcels");
    layer->AddHeaderObject("ID", static_cast<std::int32_t>(ValueType::Int64));
    layer->AddHeaderObject("NAME", static_cast<std::int32_t>(ValueType::String));
    layer->SetIdentifierName("ID");
    for (std::int64_t id = 1; id <= 12; ++id) {
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        // Shape 1 spans x 20 to 30 and shape 2 spans 40 to 50. The gap of 10 lets a box query over
        // one shape's width miss its neighbours.
        const double x = static_cast<double>(id) * 20;
        // The ring closes by repeating its first point. The third values vary so that a copy that
        // lost them would fail the comparison of points.
        const std::vector<ShapeLayerImpl::Point> outer{{x, 0, 1}, {x + 10, 0, 2}, {x + 10, 10, 3}, {x, 0, 1}};
        shape->AddPartPoints(outer.data(), static_cast<std::int32_t>(outer.size()), false);
        if (id % 3 == 0) {
            const std::vector<ShapeLayerImpl::Point> hole{{x + 6, 2, 0}, {x + 8, 2, 0}, {x + 8, 4, 0}, {x + 6, 2, 0}};
            shape->AddPartPoints(hole.data(), static_cast<std::int32_t>(hole.size()), true);
        }
        const ::Data::Variant idValue(id);
        const auto name = ::Data::Variant::FromString((id % 2 == 0 ? "Alder " : "Birch ") + std::to_string(id));
        shape->SetAttributeValueByNameOrAlias("ID", &idValue, nullptr);
        shape->SetAttributeValueByNameOrAlias("NAME", &name, nullptr);
        // The new style is made from the layer's own record, so it is the pointer, not the
        // content, that sets shape 4 apart in ExpectSameShapes.
        if (id == 4)
            shape->SetStyle(ZR::Spatial::Shape::CreateStyleObject(*layer->GetStyleRecord()));
    }
    return layer;
}

// Compares shape by shape at the same index, so order counts as well as content. A failed ASSERT
// leaves only this function, not the calling test; the size checks come first because the loops
// index both sides.
void ExpectSameShapes(ShapeLayerImpl& actual, ShapeLayerImpl& expected) {
    ASSERT_EQ(actual.GetShapeObjectCount(), expected.GetShapeObjectCount());
    EXPECT_EQ(actual.GetExtent().max.x, expected.GetExtent().max.x);
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(expected.GetShapeObjectCount()); ++i) {
        SCOPED_TRACE(i);
        ShapeObjectImpl* a = actual.GetShapeObjectAt(i);
        ShapeObjectImpl* e = expected.GetShapeObjectAt(i);
        // Each layer's own style, or the same style of a source shape.
        if (e->Style.GetRaw() == expected.Information().Style.GetRaw())
            EXPECT_EQ(a->Style.GetRaw(), actual.Information().Style.GetRaw());
        else
            EXPECT_EQ(a->Style.GetRaw(), e->Style.GetRaw());
        // The change marks are compared as well as the data, here for the shape and below for each
        // value.
        EXPECT_EQ(a->Modified, e->Modified);
        EXPECT_EQ(a->Box.min.x, e->Box.min.x);
        EXPECT_EQ(a->Box.max.y, e->Box.max.y);
        ASSERT_EQ(a->Parts.size(), e->Parts.size());
        for (std::size_t p = 0; p < e->Parts.size(); ++p) {
            EXPECT_EQ(a->Parts[p].Points, e->Parts[p].Points);
            EXPECT_EQ(a->Parts[p].Hole, e->Parts[p].Hole);
            EXPECT_TRUE(a->Parts[p].Flags == e->Parts[p].Flags);
        }
        ASSERT_EQ(a->Values.size(), e->Values.size());
        for (std::size_t v = 0; v < e->Values.size(); ++v) {
            EXPECT_EQ(a->Values[v].Value.ToString(), e->Values[v].Value.ToString());
            EXPECT_EQ(a->Values[v].IsChanged(), e->Values[v].IsChanged());
        }
        // Equal counts from a box query show that the copies can also be found by position, not
        // just by index.
        EXPECT_EQ(actual.GetShapesInBoundingBox({{e->Box.min.x, 0}, {e->Box.max.x, 10}}).size(),
                  expected.GetShapesInBoundingBox({{e->Box.min.x, 0}, {e->Box.max.x, 10}}).size());
    }
}

} // namespace

TEST(ShapeAccessBase, MergedShapesAreTheCopiesOfTheSourceShapes) {
    // What the merges made before: a copy of each shape into a batch, and a copy of that.
    auto source = Polygons();
    auto display = source->CloneLayout();
    auto access = Core::MakeObject<TestAccess>(source, display, "ID");
    access->UpdateLayerShapes();
    auto expected = source->CloneLayout();
    {
        // The batch is gone when this block ends, before the comparison, so the expected shapes
        // have to stand without it.
        auto batch = source->CloneLayout();
        for (std::uint64_t i = 0; i < 12; ++i)
            expected->AddShapeObjectCopy(batch->AddShapeObjectCopy(source->GetShapeObjectAt(i)));
    }
    ExpectSameShapes(*display, *expected);

    auto filteredDisplay = source->CloneLayout();
    auto filtered = Core::MakeObject<TestAccess>(source, filteredDisplay, "ID");
    filtered->SetAttributeFilter("NAME", "Alder");
    filtered->UpdateLayerShapes();
    auto filteredExpected = source->CloneLayout();
    {
        auto batch = source->CloneLayout();
        // The scope ends with the block, so the insertion is finished before the extent and the
        // box queries are read.
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*filteredExpected);
        // Indices 1, 3 up to 11 hold the even IDs, which are the Alders. They include shape 4 with
        // its own style and shapes 6 and 12 with holes.
        for (std::uint64_t i = 1; i < 12; i += 2)
            filteredExpected->InsertShapeObject(batch->AddShapeObjectCopy(source->GetShapeObjectAt(i)));
    }
    ExpectSameShapes(*filteredDisplay, *filteredExpected);
}

TEST(ShapeAccessBase, KeySetAgreesWithAStandardSet) {
    // Short, empty and long keys, many repeated, past several growths of the table.
    std::vector<std::string> keys;
    // A fixed start value gives the same keys on every run, so a failure can be repeated.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The unsigned arithmetic wraps at 64 bits by definition. The upper bits are used below
        // because the low bits of such a generator repeat in short cycles.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t n = (state >> 33) % 7000;
        // For example 194 is twice 97 and gives the empty key, 10 gives forty k's followed by
        // "10", and 7 gives plain "7".
        keys.push_back(n % 97 == 0 ? std::string() : (n % 5 == 0 ? std::string(40, 'k') : "") + std::to_string(n));
    }
    ZR::Spatial::Shape::Services::ShapeKeySet set;
    std::unordered_map<std::string, std::size_t> expected;
    std::vector<std::string> order;
    for (const std::string& key : keys) {
        const auto [number, added] = set.Insert(key);
        // emplace leaves the stored number alone when the key is known, so each key keeps its
        // position in the order of first insertion. Insert has to return that same number for
        // repeats.
        const auto [found, fresh] = expected.emplace(key, order.size());
        if (fresh)
            order.push_back(key);
        ASSERT_EQ(added, fresh) << key;
        ASSERT_EQ(number, found->second) << key;
    }
    EXPECT_EQ(set.Keys(), order);
    EXPECT_EQ(set.size(), expected.size());
    // Numbers below 0 and from 7000 up were never inserted. Within the range each number is tried
    // in both forms though it went in as one at most: "7" can be found, its long form cannot.
    for (int n = -50; n < 7050; ++n)
        for (const std::string& key : {std::to_string(n), std::string(40, 'k') + std::to_string(n)}) {
            const auto found = expected.find(key);
            EXPECT_EQ(set.Find(key), found == expected.end() ? set.npos : found->second) << key;
        }
    // The empty string is an ordinary key: every multiple of 97 produces it, and it still counts
    // once.
    EXPECT_EQ(set.count(""), 1u);
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.Find("1"), set.npos);
    // A cleared set has to take keys as new again and go on refusing repeats.
    EXPECT_TRUE(set.insert("1"));
    EXPECT_FALSE(set.insert("1"));
}

TEST(ShapeAccessBase, FilteredMergeReadsEveryValueByItsText) {
    // A number column filtered by the text of its values, Null names, and an identifier
    // column that is not the layer's own (shapes keyed by NAME).
    auto source = MakeLayer();
    // Multiples of 3 are Alder and the rest Birch, but 7, 14, 21, 28 and 35 lose their name. Each
    // shape sits at its own x, so a query at a single point finds one shape or none.
    for (std::int64_t id = 1; id <= 40; ++id) {
        ShapeObjectImpl* shape = AddShape(*source, id, id % 3 == 0 ? "Alder" : "Birch", double(id), 0);
        if (id % 7 == 0)
            shape->GetAttributeValue("NAME").Set(::Data::Variant());
    }
    auto display = source->CloneLayout();
    auto access = Core::MakeObject<TestAccess>(source, display, "ID");
    // The number is matched as text, so any ID with the digit 1 passes: 21 and 31 as well as 10 to
    // 19.
    access->SetAttributeFilter("ID", "1");
    access->UpdateLayerShapes();
    std::vector<std::int64_t> ids;
    for (std::int32_t i = 0; i < display->GetShapeObjectCount(); ++i)
        ids.push_back(
            display->GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetAttributeValue("ID").Value.ToInt64());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 31}));
    // Every shown shape is in the index, the others are not.
    for (std::int64_t id = 1; id <= 40; ++id) {
        const auto found = display->GetShapesInBoundingBox({{double(id), 0}, {double(id), 0}});
        EXPECT_EQ(found.size(), std::count(ids.begin(), ids.end(), id) != 0 ? 1u : 0u) << id;
    }

    // A shape gone from the source stays while it matches; the index finds exactly the
    // shown shapes after a few are removed.
    source->RemoveShapeObject(source->GetShapeObjectAt(std::uint64_t{0}));
    // Both Alder and Birch contain "r", so only the shapes without a name are left out.
    access->SetAttributeFilter("NAME", "r");
    access->UpdateLayerShapes();
    std::vector<std::string> names = Names(*display);
    // The source now has 39 shapes, 34 of them named. Shape 1 is gone from it but was on display
    // and still matches, which makes 35.
    EXPECT_EQ(names.size(), 35u);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string()), 0);
    for (std::int64_t id = 1; id <= 40; ++id) {
        const auto found = display->GetShapesInBoundingBox({{double(id), 0}, {double(id), 0}});
        // Shapes 14 and 21 were on display under the previous filter, so their entries must have
        // left the index with them.
        EXPECT_EQ(found.size(), id % 7 == 0 ? 0u : 1u) << id;
    }

    // Keyed by NAME: the first shape of each name wins.
    auto byName = source->CloneLayout();
    // The key is NAME here although the layer's identifier is still ID, so shapes of equal name
    // count as one.
    auto named = Core::MakeObject<TestAccess>(source, byName, "NAME");
    named->SetAttributeFilter("NAME", "er");
    named->UpdateLayerShapes();
    ASSERT_EQ(byName->GetShapeObjectCount(), 1);
    // Only Alder contains "er". Shape 3 is the first Alder in the source; 6, 9 and the later ones
    // repeat its key and are skipped.
    EXPECT_EQ(byName->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("ID").Value.ToInt64(), 3);
}
