#pragma once

#include <ZR/Data/ExpressionSolver/IExpressionFunction.h>

#include <memory>
#include <vector>

// The built-in functions, grouped as the registry creates them.
namespace ZR::Data::ExpressionSolver::impl {

using FunctionList = std::vector<std::shared_ptr<IExpressionFunction>>;

// Numbers, aggregates, Array, texts, the clock and identifiers.
void AddNumberTextFunctions(FunctionList& functions);
// Measures of the current shape.
void AddShapeMeasureFunctions(FunctionList& functions);
// ForEach, Range, ForLoop, Where, SegmentLength and the proximity measures.
void AddSequenceFunctions(FunctionList& functions);

} // namespace ZR::Data::ExpressionSolver::impl
