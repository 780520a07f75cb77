/*
 * Implements undo and redo for edits of shape objects. An action describes one edit, saves the
 * state it needs when it is constructed, and takes the edit back when executed. MultiAction
 * collects actions through Commit, and its Execute2 runs them newest first while building a second
 * MultiAction that reverses the reversal. Actions that save geometry or values must be created
 * before the edit, since their constructors read the object as it is at that moment.
 */
#include <ZR/Spatial/Shape/Action.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Platform/Logger.h>

#include <stdexcept>

namespace ZR::Spatial::Shape {

using impl::ShapeLayerImpl;
using impl::ShapeObjectImpl;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Action";

void SaveGeometry(const ShapeObjectImpl* object, std::vector<std::vector<Geometry::Point3<double>>>& parts,
                  std::vector<std::int32_t>& holes) {
    // A null object leaves both lists empty. Otherwise parts and holes are parallel: holes[i] is
    // the flag of parts[i].
    if (object == nullptr)
        return;
    parts.reserve(object->Parts.size());
    holes.reserve(object->Parts.size());
    for (const ShapePart& part : object->Parts) {
        parts.push_back(part.Points);
        holes.push_back(part.Hole);
    }
}

void SaveValues(const ShapeObjectImpl* object, std::vector<SavedAttributeValue>& values) {
    if (object == nullptr)
        return;
    values.reserve(object->Values.size());
    for (const AttributeValueSlot& slot : object->Values) {
        // Values are stored by column name, not by header, so they can be matched again even if
        // the table has since received a different header for that name.
        const char* name = slot.Header ? slot.Header->GetName() : nullptr;
        values.push_back({name != nullptr ? name : "", slot.Value});
    }
}

std::vector<ShapePart> PartsOf(const std::vector<std::vector<Geometry::Point3<double>>>& points,
                               const std::vector<std::int32_t>& holes) {
    std::vector<ShapePart> parts;
    parts.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        parts.emplace_back(points[i]);
        // Only the value 1 marks a hole. The size check lets a shorter holes list stand for plain
        // parts at the end.
        if (i < holes.size() && holes[i] == 1)
            parts.back().MarkHole(1);
    }
    return parts;
}

void RestoreValues(ShapeObjectImpl& object, const std::vector<SavedAttributeValue>& values) {
    impl::AttributeObject& table = object.Information().Attributes;
    // Names are looked up in the table as it is now, so a value whose column has gone is skipped
    // and the rest are still restored.
    for (const SavedAttributeValue& saved : values)
        if (impl::AttributeHeader* header = table.FindAttribute(saved.Name))
            object.SetAttributeValue(header, saved.Value, true);
}

void LogUnsupported(const char* function, std::int32_t line) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s", "Unsupported action!");
}

} // namespace

// ---------------------------------------------------------------- base

Action::Action(ShapeObject* object, ShapeLayer* layer) : m_layer(layer), m_object(object) {}

Action::~Action() = default;

std::shared_ptr<Action> Action::Create(ActionKind kind, ShapeObject* object, ShapeLayer* layer) {
    // Multi has no case here, so it yields null and Commit refuses it.
    switch (kind) {
    case ActionKinds::GeometryModified: return std::make_shared<GeometryModifiedAction>(object, layer);
    case ActionKinds::AttributeValuesModified: return std::make_shared<AttributeValuesModifiedAction>(object, layer);
    case ActionKinds::ShapeObjectInsert: return std::make_shared<ShapeObjectInsertAction>(object, layer);
    case ActionKinds::ShapeObjectRemove: return std::make_shared<ShapeObjectRemoveAction>(object, layer);
    default: return nullptr;
    }
}

// Builds the reverse of an action before that action runs, while the state to save still exists.
// Reversing an insertion takes the object out, so its reverse is a removal action that copies
// geometry and values first. For a removal the null result is expected: MakeComplementaryAfter
// supplies its counterpart.
std::shared_ptr<Action> Action::MakeComplementaryBefore(const Action& action) {
    ShapeObject* object = action.GetShapeObject();
    ShapeLayer* layer = action.GetShapeLayer();
    switch (action.GetKind()) {
    case ActionKinds::GeometryModified: return std::make_shared<GeometryModifiedAction>(object, layer);
    case ActionKinds::AttributeValuesModified: return std::make_shared<AttributeValuesModifiedAction>(object, layer);
    case ActionKinds::ShapeObjectInsert: return std::make_shared<ShapeObjectRemoveAction>(object, layer);
    case ActionKinds::ShapeObjectRemove: return nullptr;
    default: LogUnsupported("ZR::Spatial::Shape::Action::MakeComplementaryBefore", __LINE__); return nullptr;
    }
}

std::shared_ptr<Action> Action::MakeComplementaryAfter(const Action& action) {
    // An insertion action saves nothing but object and layer, so it can be made once the object is
    // back in place.
    if (action.GetKind() == ActionKinds::ShapeObjectRemove)
        return std::make_shared<ShapeObjectInsertAction>(action.GetShapeObject(), action.GetShapeLayer());
    return nullptr;
}

// ---------------------------------------------------------------- geometry

GeometryModifiedAction::GeometryModifiedAction(ShapeObject* object, ShapeLayer* layer) : Action(object, layer) {
    // The base constructor sets only the layer and the object. The kind must be set here, as the
    // complement functions choose their case by it.
    m_kind = ActionKinds::GeometryModified;
    SaveGeometry(object, m_parts, m_holes);
}

GeometryModifiedAction::~GeometryModifiedAction() = default;

bool GeometryModifiedAction::Execute() {
    if (!m_layer || !m_object)
        return false;
    Core::ObjectLock<ShapeLayer> guard(m_layer.GetRaw());
    // One replacement of all parts: part by part the index and the box would be
    // rebuilt once per part.
    m_object->ReplaceParts(PartsOf(m_parts, m_holes));
    return true;
}

// ---------------------------------------------------------------- attribute values

AttributeValuesModifiedAction::AttributeValuesModifiedAction(ShapeObject* object, ShapeLayer* layer)
    : Action(object, layer) {
    m_kind = ActionKinds::AttributeValuesModified;
    SaveValues(object, m_values);
}

AttributeValuesModifiedAction::~AttributeValuesModifiedAction() = default;

bool AttributeValuesModifiedAction::Execute() {
    if (!m_layer || !m_object)
        return false;
    RestoreValues(*m_object, m_values);
    return true;
}

// ---------------------------------------------------------------- insertion and removal

ShapeObjectInsertAction::ShapeObjectInsertAction(ShapeObject* object, ShapeLayer* layer) : Action(object, layer) {
    m_kind = ActionKinds::ShapeObjectInsert;
}

ShapeObjectInsertAction::~ShapeObjectInsertAction() = default;

// Takes back an insertion, which means removing the object from the layer. This action keeps no
// copy of the object's content; the removal action made as its complement does.
bool ShapeObjectInsertAction::Execute() {
    if (!m_layer || !m_object)
        return false;
    Core::ObjectLock<ShapeLayer> guard(m_layer.GetRaw());
    m_layer->RemoveShapeObject(m_object.GetRaw());
    return true;
}

ShapeObjectRemoveAction::ShapeObjectRemoveAction(ShapeObject* object, ShapeLayer* layer) : Action(object, layer) {
    m_kind = ActionKinds::ShapeObjectRemove;
    // Both snapshots must be taken while the object still has its parts and values, so this action
    // is created before the removal.
    SaveValues(object, m_values);
    SaveGeometry(object, m_parts, m_holes);
}

ShapeObjectRemoveAction::~ShapeObjectRemoveAction() = default;

// Takes back a removal: the object is emptied, refilled from the snapshot, attached to the layer
// again and given its saved values, all under the layer's lock.
bool ShapeObjectRemoveAction::Execute() {
    if (!m_layer)
        return false;
    if (!m_object)
        return false;
    Core::ObjectLock<ShapeLayer> guard(m_layer.GetRaw());
    // Out of its current index (if any) with the box it is indexed under, then empty.
    m_object->RemoveAllParts();
    m_object->ResetExtent();
    m_object->ReplaceParts(PartsOf(m_parts, m_holes));
    m_object->SetParent(m_layer.GetRaw());
    RestoreValues(*m_object, m_values);
    m_object->SetModified(true);
    return true;
}

// ---------------------------------------------------------------- several actions

MultiAction::MultiAction() : Action(nullptr, nullptr) { m_kind = ActionKinds::Multi; }

MultiAction::~MultiAction() = default;

// Running several actions has to hand back their complement, which a bool cannot carry, so a call
// through the base interface is logged and always throws.
bool MultiAction::Execute() {
    static constexpr const char* message = "Method must be handled by Execute2()!";
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "ZR::Spatial::Shape::MultiAction::Execute", SourceFile,
                                __LINE__, "%s", message);
    Platform::Logger::LogStackTrace(2, 64);
    throw std::runtime_error(message);
}

// The action takes its snapshot inside this call, so commit a geometry, value or removal step
// before making the change. An unsupported kind adds nothing and returns false.
bool MultiAction::Commit(ShapeObject* object, ShapeLayer* layer, ActionKind kind) {
    std::shared_ptr<Action> action = Create(kind, object, layer);
    if (!action) {
        LogUnsupported("ZR::Spatial::Shape::MultiAction::Commit", __LINE__);
        return false;
    }
    m_children.push_back(std::move(action));
    return true;
}

// Runs the children from last to first and returns the complement. Children 1, 2, 3 run as 3, 2, 1
// and their reverses are stored in that order; running Execute2 on the complement goes backwards
// again and so replays 1, 2, 3.
std::shared_ptr<MultiAction> MultiAction::Execute2() {
    auto complement = std::make_shared<MultiAction>();
    for (auto child = m_children.rbegin(); child != m_children.rend(); ++child) {
        // Must come before Execute, because the reverse copies the current state in its
        // constructor.
        std::shared_ptr<Action> reverse = MakeComplementaryBefore(**child);
        try {
            (*child)->Execute();
        } catch (...) {
            // Back to the state before this step: the child that threw first, then the
            // children executed so far, latest first. A failing restore cannot be helped.
            auto restore = [](const std::shared_ptr<Action>& action) {
                try {
                    if (action)
                        action->Execute();
                } catch (...) {
                }
            };
            restore(reverse);
            for (auto done = complement->m_children.rbegin(); done != complement->m_children.rend(); ++done)
                restore(*done);
            throw;
        }
        // Still null for a removal, whose counterpart is added only after it has run without
        // throwing.
        if (!reverse)
            reverse = MakeComplementaryAfter(**child);
        if (reverse)
            complement->m_children.push_back(std::move(reverse));
    }
    return complement;
}

} // namespace ZR::Spatial::Shape
