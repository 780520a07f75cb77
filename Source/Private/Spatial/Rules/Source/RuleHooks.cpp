// The shape model's hooks for expressions and rules.
#include <ZR/Spatial/Rules/LayerRules.h>

#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Spatial/Shape/ShapeHooks.h>

namespace ZR::Spatial::Shape {

namespace {

::Data::Variant EvaluateOnShape(impl::ShapeObjectImpl& shape, const std::string& expression) {
    using ZR::Data::ExpressionSolver::impl::ExpressionSolver;
    using ZR::Data::ExpressionSolver::impl::ExpressionValue;
    using ZR::Data::ExpressionSolver::impl::ValueKind;
    // An expression is validated against a layer, so a shape without one yields the empty Variant.
    if (shape.Layer == nullptr)
        return ::Data::Variant();
    // Callers of the hook get an empty Variant for a failed validation, a failed evaluation and a
    // std::exception alike.
    try {
        // Blanks inside quoted texts belong to the texts.
        ExpressionSolver solver(ExpressionSolver::NormaliseBlanks(expression));
        if (!solver.ValidateExpression(shape.Layer).Success)
            return ::Data::Variant();
        std::vector<ExpressionValue> values;
        if (!solver.Evaluate(&shape, values).Success || values.empty())
            return ::Data::Variant();
        // An expression may give several values; the first one is the result and the rest are
        // dropped.
        const ExpressionValue& first = values.front();
        switch (first.Kind) {
        case ValueKind::Number: return ::Data::Variant(first.Number);
        case ValueKind::Integer: return ::Data::Variant(first.Integer);
        case ValueKind::Text: return ::Data::Variant::FromString(first.Text);
        default: return ::Data::Variant();
        }
    } catch (const std::exception&) {
        return ::Data::Variant();
    }
}

// Matches are appended to shapes, and the result of FindShapes is passed back unchanged, including
// its message when nothing matches.
Platform::Logger::AppResult FindShapesOfLayer(impl::ShapeLayerImpl& layer, const std::string& rule,
                                              std::vector<impl::ShapeObjectImpl*>& shapes) {
    return FindShapes(layer, rule, shapes);
}

} // namespace

// Starts from the hooks now installed and replaces two of them, so the other hooks keep their
// targets; passing a fresh ShapeHooks would drop them.
void InstallRuleHooks() {
    impl::ShapeHooks hooks = impl::GetShapeHooks();
    hooks.EvaluateExpression = &EvaluateOnShape;
    hooks.FindShapes = &FindShapesOfLayer;
    impl::SetShapeHooks(hooks);
}

} // namespace ZR::Spatial::Shape
