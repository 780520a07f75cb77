// The process-wide registry of built-in functions.
#include <ZR/Data/ExpressionSolver/ExpressionFunctionImplementator.h>

#include "BuiltInFunctions.h"

namespace ZR::Data::ExpressionSolver::impl {

ExpressionFunctionImplementator& ExpressionFunctionImplementator::Instance() {
    // The constructor runs once, on the first call, even when several threads race here, so the
    // built-in functions are entered before a caller can look one up.
    static ExpressionFunctionImplementator registry;
    return registry;
}

ExpressionFunctionImplementator::ExpressionFunctionImplementator() {
    FunctionList functions;
    AddNumberTextFunctions(functions);
    AddShapeMeasureFunctions(functions);
    AddSequenceFunctions(functions);
    for (const auto& function : functions) {
        const std::string name = function->GetName();
        NameTable[name] = function;
        // AliasTable holds a function's own name beside its aliases, so Find needs only this one
        // table. Assignment replaces an entry: of two functions that share a name or alias, the
        // one added later is found.
        AliasTable[name] = function;
        std::vector<std::string> aliases;
        function->GetAliases(aliases);
        for (const std::string& alias : aliases)
            AliasTable[alias] = function;
    }
}

std::shared_ptr<IExpressionFunction> ExpressionFunctionImplementator::Find(const std::string& name) const {
    const auto found = AliasTable.find(name);
    return found == AliasTable.end() ? nullptr : found->second;
}

// An entry of the same name is replaced in both tables, so a built-in function can be overridden
// under its own name.
Platform::Logger::AppResult ExpressionFunctionImplementator::Register(std::shared_ptr<IExpressionFunction> function) {
    if (!function)
        return Platform::Logger::AppResult(
            Platform::Logger::LevelError, "ZR::Data::ExpressionSolver::impl::ExpressionFunctionImplementator::Register",
            "Source/Private/Spatial/Expressions/ExpressionFunctionImplementator", __LINE__,
            "Function must not be null!");
    const std::string name = function->GetName();
    NameTable[name] = function;
    // The move comes last because the line above still has to copy the pointer.
    AliasTable[name] = std::move(function);
    return Platform::Logger::AppResult(true);
}

} // namespace ZR::Data::ExpressionSolver::impl
