// The extension interfaces of layer and shape (IShapeLayer3, IShapeObject2) as other
// libraries reach them: layers made in ZR.Tests.ShapeLayerProbe, used through their
// interface pointers, with the layer's handlers watched on the model's class.
#include "InterfaceCalls.h"

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace ShapeInterfaceCalls;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeLayer2;
using ZR::Interfaces::IShapeLayer3;
using ZR::Interfaces::IShapeObject;
using ZR::Interfaces::IShapeObject2;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ::Data::Structures::ValueType;

namespace {

// A point layer of the probe library with a text and a number column and three shapes.
struct ProbeFixture {
    // Holds the one counted reference of the fixture. Layer3 and the entries of Shapes are plain
    // pointers, used only while the fixture is alive.
    Core::Ptr<IShapeLayer> Layer;
    IShapeLayer3* Layer3 = nullptr;
    std::vector<IShapeObject*> Shapes;

    // Adds both columns before the first shape, so the tests can count on Name and Height for each
    // shape. Shape i lies at (i, 1): with the default count of 3 the points are (0, 1), (1, 1) and
    // (2, 1), and Shapes[i] keeps the order of creation.
    explicit ProbeFixture(int count = 3) {
        Layer = ShapeInterfaceCalls::ProbeLayer(1);
        Layer3 = Core::PtrCast<IShapeLayer3>(Layer);
        Layer->AddAttributeHeader("Name", static_cast<std::int32_t>(ValueType::String), nullptr);
        Layer->AddAttributeHeader("Height", static_cast<std::int32_t>(ValueType::Int32), nullptr);
        for (int i = 0; i < count; ++i) {
            const std::string wkt = "POINT(" + std::to_string(i) + " 1)";
            // The length goes along with the text because the interface takes pointer and size.
            Shapes.push_back(Layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size()));
        }
    }
    // The model's class, for watching the layer's handlers.
    ShapeLayerImpl& Model() const { return *dynamic_cast<ShapeLayerImpl*>(Layer.GetRaw()); }
};

// Copies the selection out of the interface's list in the list's order, so that a test can compare
// content and order in one step. The pointers returned own nothing.
std::vector<IShapeObject*> Selected(IShapeLayer3* layer) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    // The list pointer has to be empty on entry, since GetSelectedShapeObjects refuses a pointer
    // that already holds a list.
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return layer->GetSelectedShapeObjects(list.GetAddressOf(), error); });
    std::vector<IShapeObject*> shapes;
    // An element that is no shape turns into nullptr here and makes the caller's comparison fail,
    // instead of being skipped.
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        shapes.push_back(dynamic_cast<IShapeObject*>(list->GetAt(i)));
    return shapes;
}

::Data::Variant GetValue(IShapeObject* shape, const char* name) {
    ::Data::Variant value;
    // The value is written into the caller's Variant. The column may be given by name or by alias.
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias(name, &value, error); });
    return value;
}

} // namespace

// Callers built against these interfaces reach a method by its position in the table, so a moved
// or inserted entry would send their calls to another method. The test fixes those positions.
TEST(ShapeExtension, EntriesFollowTheEntriesTheyExtend) {
// Pairs the slot with the method's name, which the loops print when a position is wrong.
#define ENTRY(Interface, Name) std::pair<const char*, std::ptrdiff_t>(#Name, SlotOf(&Interface::Name))
    // The order of this list is what is tested: entry i must have slot afterLayer2 + i. With
    // afterLayer2 at 100, SelectShapeObject is expected at 100, SetStyleRecord at 107 and
    // GetShapeObjectsMeetingBox at 110. A new method belongs at the end, here and in the
    // interface.
    const std::vector<std::pair<const char*, std::ptrdiff_t>> layerEntries = {
        ENTRY(IShapeLayer3, SelectShapeObject),         ENTRY(IShapeLayer3, DeselectShapeObject),
        ENTRY(IShapeLayer3, SelectAllShapeObjects),     ENTRY(IShapeLayer3, DeselectAllShapeObjects),
        ENTRY(IShapeLayer3, IsShapeObjectSelected),     ENTRY(IShapeLayer3, CountSelectedShapeObjects),
        ENTRY(IShapeLayer3, GetSelectedShapeObjects),   ENTRY(IShapeLayer3, SetStyleRecord),
        ENTRY(IShapeLayer3, AddShapeObjectToGroup),     ENTRY(IShapeLayer3, ReserveShapeObjects),
        ENTRY(IShapeLayer3, GetShapeObjectsMeetingBox),
    };
    const std::vector<std::pair<const char*, std::ptrdiff_t>> shapeEntries = {
        ENTRY(IShapeObject2, GetLabelText),
        ENTRY(IShapeObject2, SetAttributeValueUnmarked),
    };
#undef ENTRY
    // GetShapeCounter stands for the last entry of IShapeLayer2, so the extension has to start one
    // slot later.
    const std::ptrdiff_t afterLayer2 = SlotOf(&IShapeLayer2::GetShapeCounter) + 1;
    // Pins the start to the absolute slot 100. The loop alone compares relative positions and
    // would miss a shift of the whole base interface.
    EXPECT_EQ(afterLayer2, 7 + 93);
    for (std::size_t i = 0; i < layerEntries.size(); ++i)
        EXPECT_EQ(layerEntries[i].second, afterLayer2 + static_cast<std::ptrdiff_t>(i)) << layerEntries[i].first;
    // For shapes the check is relative only: GetLabelText must directly follow Simplify, and
    // SetAttributeValueUnmarked must follow that.
    const std::ptrdiff_t afterShape = SlotOf(&IShapeObject::Simplify) + 1;
    for (std::size_t i = 0; i < shapeEntries.size(); ++i)
        EXPECT_EQ(shapeEntries[i].second, afterShape + static_cast<std::ptrdiff_t>(i)) << shapeEntries[i].first;

    // The slots say nothing about real objects, so a layer and a shape from the probe library are
    // also cast to the extended interfaces.
    ProbeFixture probe(1);
    EXPECT_NE(probe.Layer3, nullptr);
    EXPECT_NE(Core::PtrCast<IShapeObject2>(probe.Shapes[0]), nullptr);
}

TEST(ShapeExtension, SelectionThroughTheInterface) {
    ProbeFixture probe;
    IShapeLayer3* layer = probe.Layer3;
    IShapeObject* a = probe.Shapes[0];
    IShapeObject* b = probe.Shapes[1];
    IShapeObject* c = probe.Shapes[2];
    EXPECT_EQ(layer->CountSelectedShapeObjects(), 0u);
    // The last shape is selected before the first, so that the expected order {c, a} tells order
    // of selection from order in the layer.
    EXPECT_TRUE(Call([&](auto** e) { return layer->SelectShapeObject(c, false, e); }).Result);
    EXPECT_TRUE(Call([&](auto** e) { return layer->SelectShapeObject(a, false, e); }).Result);
    EXPECT_TRUE(layer->IsShapeObjectSelected(a));
    EXPECT_FALSE(layer->IsShapeObjectSelected(b));
    // Asking about null is an ordinary question with the answer false.
    EXPECT_FALSE(layer->IsShapeObjectSelected(nullptr));
    EXPECT_EQ(Selected(layer), (std::vector<IShapeObject*>{c, a}));
    // Selecting again keeps it; toggling takes it out.
    EXPECT_TRUE(Call([&](auto** e) { return layer->SelectShapeObject(a, false, e); }).Result);
    // Still 2 after a was selected a second time: a repeated selection adds no duplicate.
    EXPECT_EQ(layer->CountSelectedShapeObjects(), 2u);
    // The second argument is the toggle. With true, a selected shape is taken out, and the call
    // still reports success.
    EXPECT_TRUE(Call([&](auto** e) { return layer->SelectShapeObject(a, true, e); }).Result);
    EXPECT_EQ(Selected(layer), (std::vector<IShapeObject*>{c}));
    EXPECT_TRUE(Call([&](auto** e) { return layer->DeselectShapeObject(c, e); }).Result);
    EXPECT_EQ(layer->CountSelectedShapeObjects(), 0u);
    // The model sees the same selection.
    layer->SelectAllShapeObjects();
    // Read from the implementation class, so a selection kept apart by the interface layer would
    // show up here.
    EXPECT_EQ(probe.Model().GetSelectedShapeObjectCount(), 3u);
    layer->DeselectAllShapeObjects();
    EXPECT_EQ(probe.Model().GetSelectedShapeObjectCount(), 0u);
    // A null shape clears the selection.
    layer->SelectAllShapeObjects();
    // Null means "select nothing" for SelectShapeObject and succeeds, while DeselectShapeObject
    // fails on null further down.
    EXPECT_TRUE(Call([&](auto** e) { return layer->SelectShapeObject(nullptr, false, e); }).Result);
    EXPECT_EQ(layer->CountSelectedShapeObjects(), 0u);

    // Shapes of another layer are refused and change nothing.
    ProbeFixture other(1);
    IShapeObject* foreign = other.Shapes[0];
    // Both calls run while the list is built, before the first check. Each must fail with code 2
    // and the same message.
    for (const Outcome& refused : {Call([&](auto** e) { return layer->SelectShapeObject(foreign, false, e); }),
                                   Call([&](auto** e) { return layer->DeselectShapeObject(foreign, e); })}) {
        EXPECT_FALSE(refused.Result);
        EXPECT_EQ(refused.Code, 2);
        EXPECT_EQ(refused.Message, "Shape does not belong in this layer!");
    }
    // The question about a foreign shape is answered with false, where selecting one is an error.
    EXPECT_FALSE(layer->IsShapeObjectSelected(foreign));
    EXPECT_FALSE(Call([&](auto** e) { return layer->DeselectShapeObject(nullptr, e); }).Result);
    EXPECT_EQ(layer->CountSelectedShapeObjects(), 0u);
    Core::Ptr<::Data::Interfaces::IObjectList> occupied;
    // The selection is empty at this point and the call still succeeds. Passing no error pointer
    // is allowed.
    ASSERT_TRUE(layer->GetSelectedShapeObjects(occupied.GetAddressOf(), nullptr));
    ::Data::Interfaces::IObjectList* held = occupied.GetRaw();
    // held already points to a list, so the call must refuse. Overwriting it would lose the
    // reference a caller holds there. held is a plain copy, and occupied stays the owner.
    EXPECT_FALSE(Call([&](auto** e) { return layer->GetSelectedShapeObjects(&held, e); }).Result);
    EXPECT_EQ(held, occupied.GetRaw());
    EXPECT_FALSE(Call([&](auto** e) { return layer->GetSelectedShapeObjects(nullptr, e); }).Result);
}

TEST(ShapeExtension, StyleRecordReachesTheStyleHandlers) {
    ProbeFixture probe(1);
    std::vector<std::uint32_t> masks;
    // Group and shape are null because the change concerns the layer as a whole. The masks are
    // collected so that the number of calls can be checked as well.
    probe.Model().StyleChangedHandlers.Add(1, [&](auto*, auto* group, auto* shape, std::uint32_t mask) {
        EXPECT_EQ(group, nullptr);
        EXPECT_EQ(shape, nullptr);
        masks.push_back(mask);
        return false;
    });
    // Starts from a copy of the layer's current record, so that the fill's red is the only thing
    // changed. 0.25 has an exact binary form, which lets the checks below compare with EXPECT_EQ.
    ZR::Structures::_STYLE record = *probe.Layer->GetStyle()->GetStyleRecord();
    record.Symbols[ZR::Structures::_STYLE::Fill].Color.r = 0.25f;
    ASSERT_TRUE(Call([&](auto** e) { return probe.Layer3->SetStyleRecord(&record, e); }).Result);
    EXPECT_EQ(probe.Layer->GetStyle()->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.r, 0.25f);
    // Exactly one notification for one call. The assertion also guards the access to masks[0].
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_NE(masks[0], 0u);
    // The shapes that draw like the layer draw with the new record.
    EXPECT_EQ(probe.Shapes[0]->GetStyle()->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.r, 0.25f);

    const Outcome refused = Call([&](auto** e) { return probe.Layer3->SetStyleRecord(nullptr, e); });
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.Code, 2);
    // The refused null record did not reach the handlers: the count is still 1.
    EXPECT_EQ(masks.size(), 1u);
}

TEST(ShapeExtension, ShapesJoinTheGroupOfAValue) {
    ProbeFixture probe;
    // Both styles start from the layer's own record and differ from each other in the fill colour
    // only: red has r = 1, blue has r = 0.
    ZR::Structures::_STYLE red = *probe.Layer->GetStyle()->GetStyleRecord();
    red.Symbols[ZR::Structures::_STYLE::Fill].Color = {1.0f, 0.0f, 0.0f, 0.5f};
    ZR::Structures::_STYLE blue = red;
    blue.Symbols[ZR::Structures::_STYLE::Fill].Color = {0.0f, 0.0f, 1.0f, 0.5f};
    const ::Data::Variant oak = ::Data::Variant::FromString("oak");
    const ::Data::Variant empty = ::Data::Variant::FromString("");
    // Bundles one call for the checks below. value is taken by reference and passed on as a
    // pointer, so a null value can't be tried through this helper.
    auto join = [&](IShapeObject* shape, const char* column, const ::Data::Variant& value,
                    const ZR::Structures::_STYLE* style) {
        return Call([&](auto** e) { return probe.Layer3->AddShapeObjectToGroup(column, &value, style, shape, e); });
    };
    EXPECT_TRUE(join(probe.Shapes[0], "Name", oak, &red).Result);
    // The group exists now: its first style stays.
    EXPECT_TRUE(join(probe.Shapes[1], "name", oak, &blue).Result);
    // Both members show r = 1. Had the second call replaced the group's style with blue, r would
    // be 0. That call also wrote the column as "name", so the lookup ignores case.
    for (IShapeObject* member : {probe.Shapes[0], probe.Shapes[1]})
        EXPECT_EQ(member->GetStyle()->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.r, 1.0f);
    // The shape left out still draws like the layer, whose colour is drawn at random (its red
    // may be 1 too; the group's alpha is not).
    const auto& layerFill = probe.Layer->GetStyle()->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color;
    const auto& leftOut = probe.Shapes[2]->GetStyle()->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color;
    // Compares the four colour components at once through tuples of references.
    EXPECT_EQ(std::tie(leftOut.r, leftOut.g, leftOut.b, leftOut.a),
              std::tie(layerFill.r, layerFill.g, layerFill.b, layerFill.a));
    // The header's spelling "Name" is kept, although the second shape joined through "name".
    EXPECT_EQ(probe.Model().GetGroupByAttributeNames(), (std::vector<std::string>{"Name"}));
    EXPECT_EQ(probe.Model().GetGroups().size(), 1u);

    ProbeFixture other(1);
    // One refused call with its expected message. An empty message means that the text isn't
    // checked, only the failure and code 2.
    struct Refusal {
        IShapeObject* shape;
        const char* column;
        const ::Data::Variant* value;
        const ZR::Structures::_STYLE* style;
        std::string message;
    };
    // Each row has one thing wrong: an unknown column, an empty text as value, a shape of another
    // layer, no shape, no style. Shapes[2] is in no group yet, so a row that wrongly succeeded
    // would change the counts checked after the loop.
    const std::vector<Refusal> refusals = {
        {probe.Shapes[2], "Kind", &oak, &red, "Group of Kind cannot be created"},
        {probe.Shapes[2], "Name", &empty, &red, "Group of Name cannot be created"},
        {other.Shapes[0], "Name", &oak, &red, "Shape does not belong in this layer!"},
        {nullptr, "Name", &oak, &red, "Shape does not belong in this layer!"},
        {probe.Shapes[2], "Name", &oak, nullptr, ""},
    };
    for (const Refusal& r : refusals) {
        const Outcome refused = join(r.shape, r.column, *r.value, r.style);
        EXPECT_FALSE(refused.Result) << r.column;
        EXPECT_EQ(refused.Code, 2) << r.column;
        if (!r.message.empty()) {
            EXPECT_EQ(refused.Message, r.message);
        }
    }
    // Five refusals later there is still one group with its two members, so a failed call leaves
    // neither an empty group nor a half-joined shape.
    EXPECT_EQ(probe.Model().GetGroups().size(), 1u);
    EXPECT_EQ(probe.Model().GetGroups().begin()->second->Members.size(), 2u);
}

TEST(ShapeExtension, RoomForShapesIsOnlyAHint) {
    ProbeFixture probe(2);
    probe.Layer3->ReserveShapeObjects(1000);
    // No such amount can be allocated. The call has to return normally all the same, and the layer
    // must stay usable: the count remains 2 and the next shape makes it 3.
    probe.Layer3->ReserveShapeObjects(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(probe.Layer->GetShapeObjectCount(), 2);
    const std::string wkt = "POINT(9 9)";
    EXPECT_NE(probe.Layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size()), nullptr);
    EXPECT_EQ(probe.Layer->GetShapeObjectCount(), 3);
}

TEST(ShapeExtension, LabelTextThroughTheInterface) {
    ProbeFixture probe(1);
    IShapeObject* shape = probe.Shapes[0];
    const ::Data::Variant name = ::Data::Variant::FromString("Oak");
    const ::Data::Variant height(std::int32_t(12));
    ASSERT_TRUE(shape->SetAttributeValueByNameOrAlias("Name", &name, nullptr));
    ASSERT_TRUE(shape->SetAttributeValueByNameOrAlias("Height", &height, nullptr));
    // The display attributes are set on a schema created from the layer and then handed back with
    // SetAttributeSchema.
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    ASSERT_TRUE(probe.Layer->CreateSchema(schema.GetAddressOf(), nullptr));
    ASSERT_TRUE(schema->SetDisplayAttribute("Name", true, nullptr));
    ASSERT_TRUE(schema->SetDisplayAttribute("Height", true, nullptr));
    ASSERT_TRUE(probe.Layer->SetAttributeSchema(schema.GetRaw(), nullptr));

    auto* shape2 = Core::PtrCast<IShapeObject2>(shape);
    Core::Ptr<::Data::Interfaces::IString> text;
    ASSERT_TRUE(Call([&](auto** e) { return shape2->GetLabelText(text.GetAddressOf(), e); }).Result);
    // The display attributes are joined by a comma and a space, and the number 12 appears as plain
    // text.
    EXPECT_STREQ(text->GetUtf8(), "Oak, 12");
    ::Data::Interfaces::IString* held = text.GetRaw();
    // The same rule as for the selected list: an out pointer that is already filled is refused
    // with code 2 and left as it was.
    const Outcome occupied = Call([&](auto** e) { return shape2->GetLabelText(&held, e); });
    EXPECT_EQ(held, text.GetRaw());
    EXPECT_FALSE(occupied.Result);
    EXPECT_EQ(occupied.Code, 2);
    EXPECT_FALSE(Call([&](auto** e) { return shape2->GetLabelText(nullptr, e); }).Result);
}

TEST(ShapeExtension, UnmarkedWritesRunTheHandlersAndLeaveTheModifiedMarks) {
    ProbeFixture probe(1);
    IShapeObject* shape = probe.Shapes[0];
    auto* shape2 = Core::PtrCast<IShapeObject2>(shape);
    auto* layer2 = Core::PtrCast<IShapeLayer2>(probe.Layer);
    // asked records each question put before a write, refused ones included. heard records what
    // was stored afterwards.
    std::vector<std::string> asked, heard;
    bool refuse = false;
    // The return value decides: true lets the write go on, false stops it. The flag is captured by
    // reference, so the test can switch it between calls.
    probe.Model().AttributeChangingHandlers.Add(
        1, [&](auto*, const std::string& column, const ::Data::Variant&, const ::Data::Variant&) {
            asked.push_back(column);
            return !refuse;
        });
    probe.Model().AttributeChangedHandlers.Add(
        2, [&](auto*, const std::string& column, const ::Data::Variant&, const ::Data::Variant& stored) {
            heard.push_back(column + "=" + stored.ToString());
        });
    // Clears both marks first, because a mark left from the setup would hide whether the unmarked
    // write sets one.
    shape->SetModified(false);
    layer2->SetModified(false);

    // A text for an Int32 column: the stored value has to be the number 12.
    const ::Data::Variant twelve = ::Data::Variant::FromString("12");
    EXPECT_TRUE(Call([&](auto** e) { return shape2->SetAttributeValueUnmarked("HEIGHT", &twelve, e); }).Result);
    EXPECT_EQ(GetValue(shape, "Height").ToInt64(), 12);
    // The column was written "HEIGHT" and the header is "Height", but the handlers get the
    // lower-case name. A handler that compares names must expect that form.
    EXPECT_EQ(asked, (std::vector<std::string>{"height"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"height=12"}));
    EXPECT_FALSE(shape->IsModified());
    EXPECT_FALSE(layer2->IsModified());

    // A refused value and an unknown column: false without an error, nothing written.
    refuse = true;
    const ::Data::Variant three(std::int32_t(3));
    const Outcome refused = Call([&](auto** e) { return shape2->SetAttributeValueUnmarked("Height", &three, e); });
    EXPECT_FALSE(refused.Result);
    // Code 0 tells a handler's refusal from a wrong call: the result is false, but no error is
    // reported.
    EXPECT_EQ(refused.Code, 0);
    EXPECT_EQ(GetValue(shape, "Height").ToInt64(), 12);
    const Outcome unknown = Call([&](auto** e) { return shape2->SetAttributeValueUnmarked("Kind", &three, e); });
    EXPECT_FALSE(unknown.Result);
    EXPECT_EQ(unknown.Code, 0);
    // Two questions so far: the accepted 12 and the refused 3. The unknown column "Kind" was
    // turned down before the handlers were asked.
    EXPECT_EQ(asked.size(), 2u);
    const Outcome nothing = Call([&](auto** e) { return shape2->SetAttributeValueUnmarked("Height", nullptr, e); });
    EXPECT_FALSE(nothing.Result);
    // A null value pointer is a wrong call and does report an error, unlike the two cases above.
    EXPECT_EQ(nothing.Code, 2);

    // The marked write beside it sets both marks.
    refuse = false;
    // 3 differs from the stored 12, so this is a real change, and the handler must allow it again
    // for the marks to be set.
    EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias("Height", &three, nullptr));
    EXPECT_TRUE(shape->IsModified());
    EXPECT_TRUE(layer2->IsModified());
}
