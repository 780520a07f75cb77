#pragma once

#include <cstddef>
#include <cstdint>

// Bounds on what an expression text (rule text from outside) may ask of the solver.
namespace ZR::Data::ExpressionSolver::impl {

// Bytes of an expression text, blanks included.
inline constexpr std::size_t MaxExpressionLength = 65536;
// Open round brackets at one point of the text.
inline constexpr std::int32_t MaxNestingDepth = 256;
// Elements of one list made by Array, ForEach, Range, ForLoop or Where.
inline constexpr std::int64_t MaxSequenceLength = 1000000;
// Elements of all such lists of one evaluation together.
inline constexpr std::int64_t MaxRunElements = 2000000;

} // namespace ZR::Data::ExpressionSolver::impl
