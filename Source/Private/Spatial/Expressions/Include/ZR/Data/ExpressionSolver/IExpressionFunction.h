#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Data::ExpressionSolver::impl {

// The signature of a built-in function, which fixes how the solver passes its
// arguments and stores its result. Kind 17 has no signature.
enum class FunctionKind : std::int32_t {
    NumberFromNothing = 1,
    NumberFromShape = 2,
    NumberFromNumber = 3,
    PositionFromNumbers = 4,
    NumberFromNumbers = 5,
    NumbersFromCountAndNumber = 6,
    NumbersFromCountAndFunction = 7,
    NumbersFromRangeAndFunction = 8,
    PositionsFromRangeAndCondition = 9,
    NumbersFromLoopAndFunction = 10,
    NumberFromPositionAndShape = 11,
    NumberFromTwoNumbers = 12,
    IntegerFromNothing = 13,
    IntegerFromShape = 14,
    IntegerFromText = 15,
    IntegerFromTwoTexts = 16,
    TextFromNothing = 18,
    TextFromTexts = 19,
    TextFromText = 20,
    TextFromTextAndRange = 21,
    IntegerFromTextAndTexts = 22,
};

// A built-in function as the solver sees it. Objects live in shared pointers and
// never change after construction.
class IExpressionFunction {
public:
    virtual ~IExpressionFunction() = default;
    virtual std::string GetName() const = 0;
    // The lower-cased text equals the lower-cased name or one of the lower-cased aliases.
    virtual bool MatchesName(const char* text) const = 0;
    // Parameters of the signature, the shape and function parameters included.
    virtual std::int32_t GetArgumentCount() const = 0;
    // The last parameter is the shape, which the solver supplies itself.
    virtual bool IsShapeFunction() const = 0;
    virtual std::int32_t GetExpressionArgumentCount() const = 0;
    // Appends the aliases; returns their number.
    virtual std::int32_t GetAliases(std::vector<std::string>& out) const = 0;
    virtual std::int32_t GetKind() const = 0;
    // Appends the supported geometry type codes; returns the list's new size.
    virtual std::int32_t GetGeometryTypes(std::vector<std::int32_t>& out) const = 0;
    // Exact comparison of the codes.
    virtual bool SupportsGeometryType(std::int32_t geometryType) const = 0;

protected:
    IExpressionFunction() = default;
    IExpressionFunction(const IExpressionFunction&) = default;
    IExpressionFunction& operator=(const IExpressionFunction&) = default;
};

// Function name (exactly, case-sensitive) to function.
using FunctionTable = std::unordered_map<std::string, std::shared_ptr<IExpressionFunction>>;

} // namespace ZR::Data::ExpressionSolver::impl
