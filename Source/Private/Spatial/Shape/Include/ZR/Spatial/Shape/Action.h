#pragma once

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Geometry/Point.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Undoable actions: each records, just before a shape object changes, what brings the
// object back to that state, and can build the action that reverses its own execution.

namespace ZR::Spatial::Shape {

using ActionKind = std::int32_t;

namespace ActionKinds {
inline constexpr ActionKind None = 0;
inline constexpr ActionKind GeometryModified = 1;
inline constexpr ActionKind AttributeValuesModified = 2;
// Code 3 has no class: every factory treats it as unsupported.
inline constexpr ActionKind ShapeObjectInsert = 4;
inline constexpr ActionKind ShapeObjectRemove = 5;
inline constexpr ActionKind Multi = 6;
} // namespace ActionKinds

// One attribute value kept by name: restored through the header of that name, if any.
struct SavedAttributeValue {
    std::string Name;
    ::Data::Variant Value;
};

// The base of every action. Actions are shared (std::shared_ptr) by the chains, the child
// list of a MultiAction and the caller building one; each holds counted references to its
// shape object and layer, so a removed object stays alive while an action names it.
class Action {
public:
    using ShapeObject = impl::ShapeObjectImpl;
    using ShapeLayer = impl::ShapeLayerImpl;

    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    virtual ~Action();
    virtual ActionKind GetKind() const { return m_kind; }
    // True when the action was carried out, false when it had nothing to work on.
    virtual bool Execute() = 0;
    virtual ShapeObject* GetShapeObject() const { return m_object.GetRaw(); }
    virtual ShapeLayer* GetShapeLayer() const { return m_layer.GetRaw(); }

    // A new action of kind 1, 2, 4 or 5 with its snapshot taken now; empty for any other
    // kind, without a log line.
    static std::shared_ptr<Action> Create(ActionKind kind, ShapeObject* object, ShapeLayer* layer);
    // The complement of an action about to be executed, snapshot taken now: kind 1 and 2
    // their own kind, 4 a remove action; none for 5; "Unsupported action!" otherwise.
    static std::shared_ptr<Action> MakeComplementaryBefore(const Action& action);
    // The complement of an executed action when the one before gave none: for kind 5 an
    // insert action for the same object and layer.
    static std::shared_ptr<Action> MakeComplementaryAfter(const Action& action);

protected:
    Action(ShapeObject* object, ShapeLayer* layer);

    ActionKind m_kind = ActionKinds::None;
    Core::Ptr<ShapeLayer> m_layer;
    Core::Ptr<ShapeObject> m_object;
};

// The geometry: one point list and ring role per part, in part and point order.
class GeometryModifiedAction final : public Action {
public:
    GeometryModifiedAction(ShapeObject* object, ShapeLayer* layer);
    ~GeometryModifiedAction() override;
    // Under the layer's lock, the stored parts replace the object's.
    bool Execute() override;

    const std::vector<std::vector<Geometry::Point3<double>>>& GetParts() const noexcept { return m_parts; }

private:
    std::vector<std::vector<Geometry::Point3<double>>> m_parts;
    std::vector<std::int32_t> m_holes;
};

// The attribute values, one per entry of the object's value list.
class AttributeValuesModifiedAction final : public Action {
public:
    AttributeValuesModifiedAction(ShapeObject* object, ShapeLayer* layer);
    ~AttributeValuesModifiedAction() override;
    // Each value back through the column of its name, with the layer's validators; a
    // column that is gone is skipped.
    bool Execute() override;

    const std::vector<SavedAttributeValue>& GetValues() const noexcept { return m_values; }

private:
    std::vector<SavedAttributeValue> m_values;
};

// An insertion: executing it removes the object from the layer.
class ShapeObjectInsertAction final : public Action {
public:
    ShapeObjectInsertAction(ShapeObject* object, ShapeLayer* layer);
    ~ShapeObjectInsertAction() override;
    bool Execute() override;
};

// A removal: executing it puts the object back with its geometry and values.
class ShapeObjectRemoveAction final : public Action {
public:
    ShapeObjectRemoveAction(ShapeObject* object, ShapeLayer* layer);
    ~ShapeObjectRemoveAction() override;
    bool Execute() override;

    const std::vector<std::vector<Geometry::Point3<double>>>& GetParts() const noexcept { return m_parts; }
    const std::vector<SavedAttributeValue>& GetValues() const noexcept { return m_values; }

private:
    std::vector<SavedAttributeValue> m_values;
    std::vector<std::vector<Geometry::Point3<double>>> m_parts;
    std::vector<std::int32_t> m_holes;
};

// Several actions undone as one step. Filled through Commit while it is built, then
// handed on and never changed.
class MultiAction final : public Action {
public:
    MultiAction();
    ~MultiAction() override;
    // Fails always: "Method must be handled by Execute2()!" at FATAL, the stack, then throws.
    bool Execute() override;
    // Appends Action::Create (kind, object, layer); an unsupported kind appends nothing,
    // logs "Unsupported action!" and gives false.
    bool Commit(ShapeObject* object, ShapeLayer* layer, ActionKind kind);
    // Executes the children newest first (a later snapshot of one object is undone before
    // an earlier one) and returns the complement, its children in the order they were made.
    // When a child throws, the children already executed, and the one that threw, are
    // restored through their complements and the error propagates.
    std::shared_ptr<MultiAction> Execute2();

    const std::vector<std::shared_ptr<Action>>& GetChildren() const noexcept { return m_children; }

private:
    std::vector<std::shared_ptr<Action>> m_children;
};

} // namespace ZR::Spatial::Shape
