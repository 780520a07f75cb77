#pragma once

#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Interfaces/IExpressionSolver.h>

#include <Core/ObjectImpl.h>

#include <string>

namespace ZR::Data::impl {

// The object over one compiled expression. Like the solver, it serves one thread at a time.
class ExpressionSolverImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IExpressionSolver> {
public:
    explicit ExpressionSolverImpl(std::string expression) : m_solver(std::move(expression)) {}

    bool ReservedA(Core::IErrorCode** error) override;
    bool ValidateForTable(::Data::Interfaces::ITableHeader* header, Core::IErrorCode** result,
                          Core::IErrorCode** error) override;
    bool ValidateForLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** result,
                          Core::IErrorCode** error) override;
    bool Validate(Core::IErrorCode** result, Core::IErrorCode** error) override;
    bool EvaluateWithoutShape(::Data::Interfaces::IVariantList* results, Core::IErrorCode** error) override;
    bool ReservedB(Core::IErrorCode** error) override;
    bool ReservedC(Core::IErrorCode** error) override;
    bool EvaluateForShape(ZR::Interfaces::IShapeObject* shape, ::Data::Interfaces::IVariantList* results,
                          Core::IErrorCode** error) override;
    bool GetExpression(::Data::Interfaces::IString** out, Core::IErrorCode** error) override;

private:
    // The first problem of the expression against the table header, empty when none.
    std::string CheckTable(::Data::Interfaces::ITableHeader* header) const;

    ExpressionSolver::impl::ExpressionSolver m_solver;
};

} // namespace ZR::Data::impl
