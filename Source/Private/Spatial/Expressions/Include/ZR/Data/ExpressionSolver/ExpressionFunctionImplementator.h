#pragma once

#include <Platform/AppResult.h>
#include <ZR/Data/ExpressionSolver/IExpressionFunction.h>

#include <memory>
#include <string>

namespace ZR::Data::ExpressionSolver::impl {

// The process-wide registry of built-in functions, built once on first use. Solvers
// copy its tables when they are built; Register is meant for start-up, before other
// threads build solvers.
class ExpressionFunctionImplementator {
public:
    static ExpressionFunctionImplementator& Instance();

    // By exact name (case-sensitive); empty when unknown.
    std::shared_ptr<IExpressionFunction> Find(const std::string& name) const;

    // Adds the function under its name, replacing one of the same name. Its kind's
    // signature must be the one of its ExpressionFunction instance.
    Platform::Logger::AppResult Register(std::shared_ptr<IExpressionFunction> function);

    const FunctionTable& GetNameTable() const noexcept { return NameTable; }
    const FunctionTable& GetAliasTable() const noexcept { return AliasTable; }

    ExpressionFunctionImplementator(const ExpressionFunctionImplementator&) = delete;
    ExpressionFunctionImplementator& operator=(const ExpressionFunctionImplementator&) = delete;

private:
    ExpressionFunctionImplementator();

    FunctionTable NameTable;
    FunctionTable AliasTable;
};

} // namespace ZR::Data::ExpressionSolver::impl
