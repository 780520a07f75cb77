/*
 * Keeps two chains of edit actions, one to undo and one to redo, and moves steps between them. A
 * commit appends to the undo chain and empties the redo chain, while Undo and Redo both run Step
 * with the two chains swapped. Step runs the newest action of one chain, puts its reverse on the
 * other and has the touched objects checked against the rules of their layer.
 */
#include <ZR/Spatial/Drawing/ActionManager.h>

#include <Core/LogRecord.h>
#include <ZR/Spatial/Rules/LayerRules.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

namespace ZR::Spatial::Drawing {

namespace Shape = ZR::Spatial::Shape;
using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Drawing/ActionManager";
// The distance around an edited object within which its neighbours are checked too.
constexpr double NeighbourDistance = 5.0;

} // namespace

AppResult ActionManager::CommitShapeObject(Shape::impl::ShapeObjectImpl* object, Shape::ActionKind kind) {
    // A null object goes in with a null layer. If Create returns no action, neither chain changes,
    // so pending redo steps survive the error.
    ActionPtr action = Shape::Action::Create(kind, object, object != nullptr ? object->GetLayer() : nullptr);
    if (!action)
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Drawing::ActionManager::CommitShapeObject",
                         SourceFile, __LINE__, "Unsupported action!");
    undoChain.push_back(std::move(action));
    Recorded();
    return AppResult(true);
}

// The action must not be null, because Step later reads its kind without a check.
AppResult ActionManager::CommitMultiAction(std::shared_ptr<Shape::MultiAction> action) {
    undoChain.push_back(std::move(action));
    Recorded();
    return AppResult(true);
}

void ActionManager::Recorded() {
    // Redo steps build on the state before the new edit: after two undos, one commit drops both of
    // them.
    redoChain.clear();
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Spatial::Drawing::ActionManager::Commit", SourceFile,
                                __LINE__, "%s", "Redo action chain cleared!");
}

AppResult ActionManager::Undo() {
    return Step(undoChain, redoChain, "ZR::Spatial::Drawing::ActionManager::Undo", "Undo chain is empty!");
}

AppResult ActionManager::Redo() {
    return Step(redoChain, undoChain, "ZR::Spatial::Drawing::ActionManager::Redo", "Redo chain is empty!");
}

AppResult ActionManager::Step(std::vector<ActionPtr>& from, std::vector<ActionPtr>& to, const char* function,
                              const char* emptyMessage) {
    if (from.empty())
        return AppResult(Platform::Logger::LevelWarn, function, SourceFile, __LINE__, "%s", emptyMessage);
    // Stays on its chain until it has run: a step that throws is not lost.
    const ActionPtr action = from.back();
    ActionPtr complement;
    if (action->GetKind() == Shape::ActionKinds::Multi) {
        auto multi = std::static_pointer_cast<Shape::MultiAction>(action);
        // Execute2 hands back the reverse as one action, so a group stays a single step on the
        // other chain.
        std::shared_ptr<Shape::MultiAction> reverse = multi->Execute2();
        from.pop_back();
        for (const ActionPtr& child : reverse->GetChildren())
            PostEdit(child->GetShapeObject());
        complement = std::move(reverse);
    } else {
        // Made before Execute, while the old state can still be read. It also serves to roll back
        // if Execute throws. A null result means the reverse has to be made afterwards.
        complement = Shape::Action::MakeComplementaryBefore(*action);
        try {
            action->Execute();
        } catch (...) {
            // What the action changed before it failed goes back, as far as it can.
            try {
                if (complement)
                    complement->Execute();
            } catch (...) {
            }
            throw;
        }
        from.pop_back();
        if (!complement)
            complement = Shape::Action::MakeComplementaryAfter(*action);
        if (complement)
            PostEdit(complement->GetShapeObject());
    }
    // A step without a reverse leaves its chain and does not appear on the other one.
    if (complement)
        to.push_back(std::move(complement));
    return AppResult(true);
}

void ActionManager::PostEdit(Shape::impl::ShapeObjectImpl* object) {
    if (object == nullptr || restrictionManager.Get() == nullptr || !automaticValidation)
        return;
    Shape::impl::ShapeLayerImpl* layer = object->GetLayer();
    if (layer == nullptr)
        return;
    const std::vector<Core::Ptr<Shape::IRestrictionRule>> rules = restrictionManager->GetRules();
    std::vector<Core::Ptr<Shape::IRestrictionRule>> applicable;
    if (Shape::SelectApplicableRules(*layer, rules, applicable))
        Shape::EvaluateRulesWithNeighbours(*object, applicable, NeighbourDistance);
}

} // namespace ZR::Spatial::Drawing
