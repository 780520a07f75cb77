// Attribute validators and listeners, style binding and visibility: each listener
// hears each change once, also when several threads change a shared layer.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;
using Point = ShapeLayerImpl::Point;
using ZR::Structures::_STYLE;
using ::Data::Structures::ValueType;

namespace {

constexpr std::int32_t Type(ValueType type) { return static_cast<std::int32_t>(type); }

// A layer with two attributes and one line shape. Height is added before Note, so the tests find
// them at Values[0] and Values[1]. The plain pointers come from Layer, whose Ptr the fixture holds
// for the whole test.
struct Fixture {
    Core::Ptr<ShapeLayerImpl> Layer = CreateShapeLayer(2);
    AttributeHeader* Height;
    AttributeHeader* Note;
    ShapeObjectImpl* Shape;

    Fixture() {
        Height = Layer->AddHeaderObject("Height", Type(ValueType::Double));
        Note = Layer->AddHeaderObject("Note", Type(ValueType::String));
        const Point line[2] = {{0, 0, 0}, {1, 1, 0}};
        Shape = Layer->AddShapeObject(std::span(line));
    }
};

} // namespace

TEST(Notifications, EveryValidatorIsAskedAndOneRefusalStopsTheChange) {
    Fixture f;
    int first = 0, second = 0, changed = 0;
    f.Layer->AttributeChangingHandlers.Add(
        1, [&](ZR::Interfaces::IShapeObject*, const std::string& name, const ::Data::Variant&, const ::Data::Variant&) {
            ++first;
            // Listeners get the name in lower case, although the header was added as "Height".
            EXPECT_EQ(name, "height");
            return false;
        });
    f.Layer->AttributeChangingHandlers.Add(
        2, [&](auto*, const std::string&, const ::Data::Variant&, const ::Data::Variant&) {
            ++second;
            return true;
        });
    f.Layer->AttributeChangedHandlers.Add(
        1, [&](auto*, const std::string&, const ::Data::Variant&, const ::Data::Variant&) { ++changed; });
    EXPECT_FALSE(f.Shape->SetAttributeValueAt(f.Height, ::Data::Variant(3.0)));
    // The first validator has already refused, but the second is asked as well: a refusal doesn't
    // cut the round short.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(changed, 0);
    // A refused write leaves no trace: the value still reads 0 and isn't marked as changed.
    EXPECT_EQ(f.Shape->Values[0].Value.ToDouble(), 0.0);
    EXPECT_FALSE(f.Shape->Values[0].IsChanged());

    // Removal goes by the key given to Add. The validator under key 2 stays and agrees, so the
    // next write passes, and its text "4.5" is stored as the number 4.5.
    f.Layer->AttributeChangingHandlers.Remove(1);
    EXPECT_TRUE(f.Shape->SetAttributeValueAt(f.Height, ::Data::Variant::FromString("4.5")));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.Shape->Values[0].Value.ToDouble(), 4.5);
}

TEST(Notifications, AListenerThatWritesSkipsTheListeners) {
    Fixture f;
    int asked = 0, heard = 0;
    f.Layer->AttributeChangingHandlers.Add(
        1, [&](auto*, const std::string&, const ::Data::Variant&, const ::Data::Variant&) {
            ++asked;
            return true;
        });
    f.Layer->AttributeChangedHandlers.Add(1, [&](ZR::Interfaces::IShapeObject* shape, const std::string& name,
                                                 const ::Data::Variant& given, const ::Data::Variant& stored) {
        ++heard;
        // The listener sees both forms of the value: the text as handed in, and the double it
        // became for this attribute's type.
        EXPECT_EQ(given.GetType(), ValueType::String);
        EXPECT_EQ(stored.GetType(), ValueType::Double);
        ::Data::Variant note = ::Data::Variant::FromString("written by " + name);
        // This write happens inside a notification, so it is stored without asking validators or
        // calling listeners. Otherwise the listener would set itself off again with each write;
        // the counts of 1 below show that it doesn't.
        EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias("note", &note, nullptr));
    });
    EXPECT_TRUE(f.Shape->SetAttributeValueAt(f.Height, ::Data::Variant::FromString("2")));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(f.Shape->Values[1].Value.GetString(), "written by height");
}

TEST(Notifications, StyleBindingReportsTheChangedSymbolsOnce) {
    Fixture f;
    std::vector<std::uint32_t> masks;
    std::vector<ZR::Interfaces::IShapeObject*> shapes;
    f.Layer->StyleChangedHandlers.Add(1, [&](ZR::Interfaces::IShapeLayer* layer, ShapeGroup* group,
                                             ZR::Interfaces::IShapeObject* shape, std::uint32_t mask) {
        EXPECT_EQ(layer, f.Layer.GetRaw());
        EXPECT_EQ(group, nullptr);
        masks.push_back(mask);
        shapes.push_back(shape);
        return true;
    });
    _STYLE record = *f.Layer->GetStyleRecord();
    // Mirroring the channel gives a different colour whatever the layer uses, except at exactly
    // 0.5.
    record.Symbols[_STYLE::Outline].Color.r = 1.0f - record.Symbols[_STYLE::Outline].Color.r;
    Core::Ptr<ZR::Interfaces::IShapeStyle> own = CreateStyleObject(record);
    ASSERT_TRUE(f.Shape->SetStyle(own.GetRaw(), nullptr));
    // The mask has a bit for each changed symbol, and Outline's is 4. The assertion is fatal
    // because back() on an empty list would be undefined.
    ASSERT_EQ(masks, std::vector<std::uint32_t>{4u});
    EXPECT_EQ(shapes.back(), f.Shape);
    EXPECT_TRUE(f.Shape->HasOwnStyle());

    // Together these two calls add a single report. Dropping the shape's own style changes the
    // outline back, so the mask is 4 again, and the refresh afterwards finds no difference and
    // stays silent.
    f.Shape->SetGroup(nullptr);
    ASSERT_TRUE(f.Shape->SetStyle(nullptr, nullptr));
    EXPECT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks.back(), 4u);
    EXPECT_FALSE(f.Shape->HasOwnStyle());
    f.Shape->RefreshStyle();
    EXPECT_EQ(masks.size(), 2u);

    _STYLE layerRecord = *f.Layer->GetStyleRecord();
    layerRecord.Symbols[_STYLE::Fill].Show = !layerRecord.Symbols[_STYLE::Fill].Show;
    layerRecord.Symbols[_STYLE::TextShade].Size += 1;
    f.Layer->SetStyleRecord(layerRecord);
    // Two symbols changed in one call arrive as one combined mask. The shape is null because the
    // layer's style changed, not that of a single shape.
    EXPECT_EQ(masks.back(), 8u | 1024u);
    EXPECT_EQ(shapes.back(), nullptr);
    // Owner has to point to the record the layer holds. A pointer to layerRecord would dangle once
    // this test returns.
    EXPECT_EQ(f.Layer->GetStyleRecord()->Symbols[0].Owner, f.Layer->GetStyleRecord());
}

TEST(Notifications, VisibilityIsReportedOnChangeOnly) {
    Fixture f;
    int layerCalls = 0, shapeCalls = 0;
    f.Layer->VisibilityHandlers.Add(
        1, [&](ZR::Interfaces::IShapeLayer*, ZR::Interfaces::IShapeObject* shape, bool visible) {
            EXPECT_FALSE(visible);
            // A null shape marks a change of the layer itself.
            ++(shape == nullptr ? layerCalls : shapeCalls);
            return true;
        });
    // The shape starts out visible, so this call must report nothing; a report here would also
    // fail the check in the handler.
    f.Shape->SetVisible(true);
    f.Shape->SetVisible(false);
    f.Shape->SetVisible(false);
    EXPECT_EQ(shapeCalls, 1);
    f.Layer->SetVisible(false);
    f.Layer->SetVisible(false);
    EXPECT_EQ(layerCalls, 1);
    EXPECT_FALSE(f.Layer->IsVisible());
}

TEST(Notifications, GroupsBindTheirStyle) {
    Fixture f;
    // An empty text makes no group key.
    f.Layer->SetGroupByAttributes({f.Note});
    EXPECT_EQ(f.Shape->GetGroup(), nullptr);
    ::Data::Variant b = ::Data::Variant::FromString("b");
    // Writing the attribute that the layer groups by moves the shape at once, without another call
    // to SetGroupByAttributes.
    ASSERT_TRUE(f.Shape->SetAttributeValueByNameOrAlias("note", &b, nullptr));
    ASSERT_NE(f.Shape->GetGroup(), nullptr);
    // The shape shares the group's style object itself rather than holding an equal copy.
    EXPECT_EQ(f.Shape->Style.GetRaw(), f.Shape->GetGroup()->Style.GetRaw());
    ::Data::Variant a = ::Data::Variant::FromString("a");
    ASSERT_TRUE(f.Shape->SetAttributeValueByNameOrAlias("note", &a, nullptr));
    ASSERT_NE(f.Shape->GetGroup(), nullptr);
    EXPECT_EQ(f.Shape->GetGroup()->Key, std::string("a"));
    // Group "b" remains after its only member has moved to "a", so code that walks the groups can
    // meet empty ones.
    EXPECT_EQ(f.Layer->GetGroups().size(), 2u);
    EXPECT_EQ(f.Shape->GetGroup()->Members.size(), 1u);
}

TEST(Notifications, EachChangeIsHeardOnceAcrossThreads) {
    auto layer = CreateShapeLayer(1);
    AttributeHeader* value = layer->AddHeaderObject("Value", Type(ValueType::Int64));
    constexpr int Threads = 8, Changes = 200;
    std::vector<ShapeObjectImpl*> shapes;
    for (int i = 0; i < Threads; ++i) {
        const Point p{double(i), double(i), 0};
        shapes.push_back(layer->AddShapeObject(std::span(&p, 1)));
    }
    // The counters are atomic because the handlers run for changes made on eight threads.
    std::atomic<int> attributeCalls{0}, styleCalls{0}, geometryCalls{0};
    layer->AttributeChangedHandlers.Add(
        1, [&](auto*, const std::string&, const ::Data::Variant&, const ::Data::Variant&) { ++attributeCalls; });
    layer->StyleChangedHandlers.Add(1, [&](auto*, auto*, auto*, std::uint32_t) {
        ++styleCalls;
        return true;
    });
    layer->PointChangedHandlers.Add(1, [&](auto*, std::int32_t, std::int32_t) { ++geometryCalls; });
    std::atomic<bool> running{true};
    // Registrations under other keys come and go meanwhile.
    std::thread churn([&] {
        // Keys start at 100 to stay clear of key 1, whose listener must miss nothing while others
        // are added and removed.
        for (std::uint64_t key = 100; running; ++key) {
            layer->AttributeChangedHandlers.Add(
                key, [](auto*, const std::string&, const ::Data::Variant&, const ::Data::Variant&) {});
            layer->AttributeChangedHandlers.Remove(key);
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // The index t is captured by value, since the loop goes on changing it while the thread
        // starts.
        workers.emplace_back([&, t] {
            ShapeObjectImpl* shape = shapes[static_cast<std::size_t>(t)];
            for (int i = 0; i < Changes; ++i) {
                // The lock spans all three changes, including reading the current style, altering
                // a copy and setting it.
                shape->Lock();
                shape->SetAttributeValue(value, ::Data::Variant(std::int64_t{i}), true);
                _STYLE record = *shape->GetStyle()->GetStyleRecord();
                // The size differs in each round, from 100 up to 299, so each SetStyle has a
                // change to report.
                record.Symbols[_STYLE::Point].Size = static_cast<float>(i + 100);
                shape->SetStyle(CreateStyleObject(record));
                const Point p{double(t), double(i), 0};
                shape->AddPartPoints(&p, 1, false);
                shape->Unlock();
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    // The churn thread is stopped only after the workers are done, so registrations can keep
    // changing throughout their work. It is joined before the test ends because it uses locals by
    // reference.
    running = false;
    churn.join();
    // Each count must reach 8 * 200 = 1600. That includes rounds that bring nothing new, such as i
    // == t, where the added point equals the shape's first one.
    EXPECT_EQ(attributeCalls, Threads * Changes);
    EXPECT_EQ(styleCalls, Threads * Changes);
    EXPECT_EQ(geometryCalls, Threads * Changes);
    // The index holds one entry for each shape, however many points were added to it.
    EXPECT_EQ(layer->GetSpatialIndex()->Count(), Threads);
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(shapes[static_cast<std::size_t>(t)]->Values[0].Value.ToInt64(), Changes - 1);
}

TEST(Notifications, StyleJsonOfShapesThatDrawDifferently) {
    Fixture f;
    // A shape that draws just like its layer has no style JSON at all.
    EXPECT_FALSE(f.Shape->GetStyleJson().has_value());
    _STYLE record = *f.Layer->GetStyleRecord();
    record.Symbols[_STYLE::Outline].Color = {1.0f, 0.5f, 0.0f, 0.3f};
    record.Symbols[_STYLE::Outline].Size = 2.5f;
    f.Shape->SetStyle(CreateStyleObject(record));
    const auto json = f.Shape->GetStyleJson();
    ASSERT_TRUE(json.has_value());
    const auto& value = json->GetValue();
    // Channels are cut off, not rounded: 0.5 * 255 = 127.5 becomes 127, hex 7f, where rounding
    // would give 80.
    EXPECT_STREQ(value["color"].GetString(), "#ff7f00");
    // The alpha passes through as a float widened to double, which isn't equal to the literal 0.3,
    // so the expected value is widened the same way.
    EXPECT_EQ(value["opacity"].GetDouble(), static_cast<double>(0.3f));
    EXPECT_EQ(value["stroke-width"].GetDouble(), 2.5);
    EXPECT_EQ(value["weight"].GetDouble(), 2.5);
    // Only the outline differs from the layer's style, so no fill entry is written.
    EXPECT_FALSE(value.HasMember("fill"));
}
