#pragma once

#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <ZR/Spatial/Rules/RestrictionManagerImpl.h>
#include <ZR/Spatial/Shape/Action.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <memory>
#include <vector>

namespace ZR::Spatial::Drawing {

// The undo and redo history of one shape drawing. Undo and redo build the complement of
// the last action, execute the action and file the complement on the other chain; only a
// commit empties the redo chain. Used on the editing thread only.
class ActionManager {
public:
    using AppResult = Platform::Logger::AppResult;
    using ActionPtr = std::shared_ptr<ZR::Spatial::Shape::Action>;

    ActionManager() = default;
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Records an action of a kind (1, 2, 4 or 5) for the object and the layer it belongs
    // to now; "Unsupported action!" for any other kind.
    AppResult CommitShapeObject(ZR::Spatial::Shape::impl::ShapeObjectImpl* object, ZR::Spatial::Shape::ActionKind kind);
    // Records a filled multi action.
    AppResult CommitMultiAction(std::shared_ptr<ZR::Spatial::Shape::MultiAction> action);
    // "Undo chain is empty!" / "Redo chain is empty!" at WARN. An action that throws stays
    // on its chain, with what it changed restored, and the error propagates.
    AppResult Undo();
    AppResult Redo();
    // The restriction rules that apply to the object's layer, checked on the object and its
    // neighbours within 5 map units, when there is a manager, validation is on and the
    // object is in a layer.
    void PostEdit(ZR::Spatial::Shape::impl::ShapeObjectImpl* object);

    const std::vector<ActionPtr>& GetUndoChain() const noexcept { return undoChain; }
    const std::vector<ActionPtr>& GetRedoChain() const noexcept { return redoChain; }
    void ClearUndoChain() noexcept { undoChain.clear(); }
    void ClearRedoChain() noexcept { redoChain.clear(); }

private:
    AppResult Step(std::vector<ActionPtr>& from, std::vector<ActionPtr>& to, const char* function,
                   const char* emptyMessage);
    void Recorded();

    std::vector<ActionPtr> undoChain;
    std::vector<ActionPtr> redoChain;

public:
    // The drawing's restriction manager and automatic-validation switch, kept in step
    // with the drawing's own.
    Core::Ptr<ZR::Spatial::Shape::impl::RestrictionManagerImpl> restrictionManager;
    bool automaticValidation = false;
};

} // namespace ZR::Spatial::Drawing
