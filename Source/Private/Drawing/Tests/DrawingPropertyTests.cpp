// Random edits recorded as the drawing records them: undoing every step gives back the
// layers as they were, redoing every step the edited layers (geometry as WKB, values).
#include "DrawingTestSupport.h"

#include <Data/Interfaces/IArray.h>
#include <Data/Variant.h>

#include <map>
#include <random>

using namespace DrawingTesting;
using ZR::Spatial::Drawing::PointRef;
using ZR::Spatial::Drawing::SegmentRef;
namespace Kinds = ZR::Spatial::Shape::ActionKinds;
namespace Types = ZR::Api::Spatial::AttributeTypes;

namespace {

// Two objects count as equal only when the WKB bytes and the value texts match exactly; no
// tolerance hides a coordinate that came back slightly off. The bytes stay empty when the object
// delivers no WKB.
struct ObjectState {
    std::vector<std::uint8_t> wkb;
    std::vector<std::string> values;
    friend bool operator==(const ObjectState&, const ObjectState&) = default;
};

// Per layer, the objects it holds (by identity: a removed object comes back as itself)
// with their geometry and values.
using LayerState = std::map<const ShapeObjectImpl*, ObjectState>;

// Takes the snapshot the test compares. The map sorts by address, so the position of an object
// within its layer does not count, only its identity and content. The keys are plain pointers and
// keep no object alive.
LayerState StateOf(ShapeLayerImpl& layer) {
    LayerState state;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        ObjectState object;
        Core::Ptr<::Data::Interfaces::IArray> wkb;
        if (shape->GetWkb(wkb.GetAddressOf()) && wkb) {
            const auto* bytes = static_cast<const std::uint8_t*>(wkb->GetData());
            object.wkb.assign(bytes, bytes + wkb->GetSize());
        }
        // The column name goes into each entry, so a value that returned under another header
        // would show up as a difference.
        for (const auto& slot : shape->Values)
            object.values.push_back(std::string(slot.Header->GetName()) + "=" + slot.Value.ToString());
        state[shape] = std::move(object);
    }
    return state;
}

} // namespace

// For each seed: fill three layers, take a snapshot, make random edits, take another, then undo
// everything and redo everything, comparing with the first and the second snapshot. The seed in
// the failure text tells which run to repeat.
TEST_F(DrawingTest, UndoingEveryRandomEditRestoresTheLayers) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        // Each seed gets its own drawing and renderers, so the chains hold only the steps of this
        // run.
        drawing = Core::MakeObject<TestDrawing>();
        renderers.clear();
        Initialize(1);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> coordinate(0.0, 100.0);
        std::uniform_real_distribution<double> offset(-5.0, 5.0);
        // Gives an index from 0 to n - 1, both included. n must be at least 1: with 0 the
        // subtraction would wrap to the largest size_t, so callers rule out empty containers
        // first.
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

        std::vector<Core::Ptr<ShapeLayerImpl>> layers{Layer(1, "points"), Layer(2, "lines"), Layer(3, "areas")};
        // Kind 1 gets a single point, the others 2 to 6. Kind 3 then repeats its first point to
        // close the ring: pick(5) = 4 makes 6 points, 7 for an area.
        auto makePoints = [&](std::int32_t kind) {
            const std::size_t n = kind == 1 ? 1 : 2 + pick(5);
            std::vector<Point> points;
            for (std::size_t i = 0; i < n; ++i)
                points.push_back({coordinate(random), coordinate(random), coordinate(random)});
            if (kind == 3)
                points.push_back(points.front());
            return points;
        };
        for (const auto& layer : layers) {
            layer->AddHeaderObject("Name", Types::String, 20, 0);
            layer->AddHeaderObject("Height", Types::Double, 10, 2);
            for (int i = 0; i < 8; ++i) {
                // These objects are added without a commit, so they belong to the initial state
                // and undoing everything must leave them in place.
                ShapeObjectImpl* shape = Add(*layer, makePoints(layer->GetBaseGeometryType()));
                shape->SetAttributeValue(shape->Information().Attributes.FindAttribute("Name"),
                                         ::Data::Variant::FromString("s" + std::to_string(i)), false);
            }
            drawing->AddShapeLayer(AsLayer(layer));
        }
        auto states = [&] {
            std::vector<LayerState> all;
            for (const auto& layer : layers)
                all.push_back(StateOf(*layer));
            return all;
        };
        const auto initial = states();
        auto& manager = drawing->GetActionManager();
        // The layer is set even when null is returned for an empty one. The insert below relies on
        // that and can fill a layer whose objects were all removed.
        auto anyObject = [&](ShapeLayerImpl*& layer) -> ShapeObjectImpl* {
            layer = layers[pick(layers.size())].GetRaw();
            if (layer->GetShapeObjectCount() == 0)
                return nullptr;
            return layer->GetShapeObjectAt(pick(static_cast<std::size_t>(layer->GetShapeObjectCount())));
        };

        for (int step = 0; step < 150; ++step) {
            ShapeLayerImpl* layer = nullptr;
            ShapeObjectImpl* shape = anyObject(layer);
            const std::size_t operation = pick(6);
            // Inserting needs no existing object, so it is handled before the null check. Its
            // commit follows the add, whereas the other edits are committed before the object is
            // touched, while its old state can still be recorded.
            if (operation == 1) {
                ShapeObjectImpl* added = Add(*layer, makePoints(layer->GetBaseGeometryType()));
                manager.CommitShapeObject(added, Kinds::ShapeObjectInsert);
                continue;
            }
            if (shape == nullptr)
                continue;
            const auto part = static_cast<std::int32_t>(pick(shape->Parts.size()));
            const auto point = static_cast<std::int32_t>(pick(shape->Parts[static_cast<std::size_t>(part)].Size()));
            switch (operation) {
            case 0:
                manager.CommitShapeObject(shape, Kinds::GeometryModified);
                PointRef{AsObject(shape), part, point}.Move(offset(random), offset(random), offset(random));
                break;
            case 2:
                // Committed while the object still belongs to its layer; the removal comes second.
                manager.CommitShapeObject(shape, Kinds::ShapeObjectRemove);
                layer->RemoveShapeObject(shape);
                break;
            case 3:
                manager.CommitShapeObject(shape, Kinds::AttributeValuesModified);
                shape->SetAttributeValue(shape->Information().Attributes.FindAttribute("Height"),
                                         ::Data::Variant(coordinate(random)), true);
                break;
            case 4: {
                if (layer->GetBaseGeometryType() != 2 || shape->Parts[0].Size() < 2)
                    break;
                // The last point starts no segment, so it is left out of the draw: with 5 points
                // start is 0 to 3, and start + 1 is a valid index.
                const auto start = static_cast<std::int32_t>(pick(shape->Parts[0].Size() - 1));
                manager.CommitShapeObject(shape, Kinds::GeometryModified);
                // A split changes two objects and takes two commits: the old line before it is
                // shortened, the new one once it exists. An empty result casts to null and records
                // no insert.
                SegmentRef segment{AsObject(shape), 0, start, start + 1, {}};
                auto created = segment.Split({coordinate(random), coordinate(random), 0.0});
                if (auto* added = dynamic_cast<ShapeObjectImpl*>(created.Get()))
                    manager.CommitShapeObject(added, Kinds::ShapeObjectInsert);
                break;
            }
            case 5: {
                // Several points, some of one object.
                std::vector<PointRef> selected{{AsObject(shape), part, point}};
                // The bound is drawn anew before each round: k = 0 always passes, k = 1 in two of
                // three draws, k = 2 in one of three, k = 3 never. So one to three further points
                // are tried, about half of them on the same object.
                for (std::size_t k = 0; k < 1 + pick(3); ++k) {
                    ShapeLayerImpl* other = nullptr;
                    ShapeObjectImpl* object = pick(2) == 0 ? shape : anyObject(other);
                    if (object == nullptr)
                        continue;
                    const auto p = static_cast<std::int32_t>(pick(object->Parts[0].Size()));
                    selected.push_back({AsObject(object), 0, p});
                }
                drawing->selectedPoints = selected;
                // The snap records its own undo step, so nothing is committed here. If every
                // further pick met an empty layer, one point is left and the snap refuses without
                // a step.
                drawing->SnapSelectedPoints();
                drawing->selectedPoints.clear();
                break;
            }
            default: break;
            }
        }
        const auto final = states();
        const std::size_t steps = manager.GetUndoChain().size();
        // Rounds can pass without an edit, so this makes sure enough was recorded for the
        // comparison to mean something.
        ASSERT_GT(steps, 50u);
        while (!manager.GetUndoChain().empty())
            drawing->Undo();
        EXPECT_EQ(manager.GetRedoChain().size(), steps);
        // Since the snapshots are keyed by address, a removed object must return as the same
        // instance; an equal copy would fail here.
        const auto undone = states();
        for (std::size_t i = 0; i < layers.size(); ++i)
            EXPECT_TRUE(undone[i] == initial[i]) << "seed " << seed << " layer " << i;
        while (!manager.GetRedoChain().empty())
            drawing->Redo();
        const auto redone = states();
        for (std::size_t i = 0; i < layers.size(); ++i)
            EXPECT_TRUE(redone[i] == final[i]) << "seed " << seed << " layer " << i;
    }
}
