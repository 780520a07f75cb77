/*
 * Fills attribute columns from the update expressions stored in the table's schema. Columns are
 * taken one after another: the expression is read, compiled, validated against the layer once and
 * then evaluated for the shapes, whose attribute is overwritten with the first resulting value.
 * Because a column is finished before the next begins, a later expression runs on shapes that
 * already carry the new values of earlier columns.
 */
#include <ZR/Spatial/Rules/LayerRules.h>

#include <Core/TypeName.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

namespace ZR::Spatial::Shape {

void ApplySchemaExpressions(impl::ShapeLayerImpl& layer) {
    using ZR::Data::ExpressionSolver::impl::ExpressionSolver;
    using ZR::Data::ExpressionSolver::impl::ExpressionValue;
    using ZR::Data::ExpressionSolver::impl::ValueKind;
    impl::AttributeObject& table = layer.Information().Attributes;
    const std::vector<Core::Ptr<impl::AttributeHeader>> headers = table.GetHeaders();
    for (const auto& header : headers) {
        Core::Ptr<::Data::Interfaces::ISchema> schema = table.GetSchema();
        if (!schema)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ISchema>());
        const char* name = header->GetName();
        if (!schema->HasUpdateExpression(name))
            continue;
        // The error code is dropped, as a null or empty text already means that there is nothing
        // to apply.
        Core::Ptr<Core::IErrorCode> ignored;
        const char* text = schema->GetUpdateExpression(name, ignored.GetAddressOf());
        if (text == nullptr || *text == '\0')
            continue;
        // Blanks inside quoted texts belong to the texts.
        ExpressionSolver solver(ExpressionSolver::NormaliseBlanks(text));
        // A column whose expression does not suit the layer keeps its values, and the other
        // columns still run.
        if (!solver.ValidateExpression(&layer).Success)
            continue;
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
            impl::ShapeObjectImpl* shape = layer.GetShapeObject(static_cast<std::uint64_t>(i));
            std::vector<ExpressionValue> values;
            // A shape without a result keeps its old value instead of being blanked.
            if (shape == nullptr || !solver.Evaluate(shape, values).Success || values.empty())
                continue;
            const ExpressionValue& first = values.front();
            if (first.Kind == ValueKind::Number)
                shape->SetAttributeValueAt(header.GetRaw(), ::Data::Variant(first.Number));
            else if (first.Kind == ValueKind::Text)
                shape->SetAttributeValueAt(header.GetRaw(), ::Data::Variant::FromString(first.Text));
            else if (first.Kind == ValueKind::Integer)
                shape->SetAttributeValueAt(header.GetRaw(), ::Data::Variant(first.Integer));
        }
    }
}

} // namespace ZR::Spatial::Shape
