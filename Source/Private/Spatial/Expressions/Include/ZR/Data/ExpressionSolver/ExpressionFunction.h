/*
 * Wraps a typed C++ callable as a named function that can be handled through the
 * signature-independent IExpressionFunction interface. KindSignature maps a function kind to a C++
 * signature, and KindFunction turns that into the matching ExpressionFunction specialization. The
 * descriptive queries are virtual and read members set at construction, while Invoke depends on
 * the signature and so exists only on the concrete type. Code holding the interface therefore has
 * to get from the kind to the right specialization before it can call the function.
 */
#pragma once

#include <Core/StringFunctions.h>
#include <ZR/Data/ExpressionSolver/IExpressionFunction.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZR::Data::ExpressionSolver::impl {

// Byte-wise upper case of the "C" locale (only a to z change), whatever the process locale.
inline char UpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The count by kind that IExpressionFunction::GetExpressionArgumentCount reports.
constexpr std::int32_t ExpressionArgumentCountOf(std::int32_t kind) noexcept {
    // The cases are the numeric values of FunctionKind, so renumbering that enumeration silently
    // changes the counts reported here.
    switch (kind) {
    case 3:
    case 11:
    case 15:
    case 17:
    case 19:
    case 20: return 1;
    case 4:
    case 5:
    case 7:
    case 12:
    case 16:
    case 22: return 2;
    case 8:
    case 21: return 3;
    case 9:
    case 10: return 4;
    // Any number not listed ends here, for example 6 or 13, so a newly added kind reports zero
    // arguments until it gets a case of its own.
    default: return 0;
    }
}

// The signature of each function kind.
template <FunctionKind K>
struct KindSignature;
// The primary template is only declared, so naming KindFunction for a kind without an entry below
// fails to compile instead of picking a wrong signature.
#define ZR_EXPRESSION_KIND(kind, ...)                                                                                  \
    template <>                                                                                                        \
    struct KindSignature<FunctionKind::kind> {                                                                         \
        using Type = __VA_ARGS__;                                                                                      \
    };
using ShapeArgument = ZR::Interfaces::IShapeObject*;
// ShapeArgument is an alias and not a new type, so LastIsShapeObject recognizes it as the shape
// pointer in these signatures.
ZR_EXPRESSION_KIND(NumberFromShape, double(ShapeArgument))
ZR_EXPRESSION_KIND(NumberFromNumber, double(double))
ZR_EXPRESSION_KIND(PositionFromNumbers, std::int32_t(std::vector<double>))
ZR_EXPRESSION_KIND(NumberFromNumbers, double(std::vector<double>))
ZR_EXPRESSION_KIND(NumbersFromCountAndNumber, std::vector<double>(std::int32_t, double))
ZR_EXPRESSION_KIND(NumbersFromCountAndFunction, std::vector<double>(std::int32_t, IExpressionFunction*, ShapeArgument))
ZR_EXPRESSION_KIND(NumbersFromRangeAndFunction,
                   std::vector<double>(std::int32_t, std::int32_t, IExpressionFunction*, ShapeArgument))
ZR_EXPRESSION_KIND(PositionsFromRangeAndCondition,
                   std::vector<std::int32_t>(std::int32_t, std::int32_t, const std::string&, double,
                                             IExpressionFunction*, ShapeArgument))
ZR_EXPRESSION_KIND(NumbersFromLoopAndFunction, std::vector<double>(double, double, double, IExpressionFunction*))
ZR_EXPRESSION_KIND(NumberFromPositionAndShape, double(std::int32_t, ShapeArgument))
ZR_EXPRESSION_KIND(NumberFromTwoNumbers, double(double, double))
ZR_EXPRESSION_KIND(IntegerFromShape, std::int64_t(ShapeArgument))
ZR_EXPRESSION_KIND(IntegerFromText, std::int64_t(const std::string&))
ZR_EXPRESSION_KIND(IntegerFromTwoTexts, std::int64_t(const std::string&, const std::string&))
ZR_EXPRESSION_KIND(TextFromNothing, std::string())
ZR_EXPRESSION_KIND(TextFromTexts, std::string(std::vector<std::string>&))
ZR_EXPRESSION_KIND(TextFromText, std::string(const std::string&))
ZR_EXPRESSION_KIND(TextFromTextAndRange, std::string(const std::string&, std::int32_t, std::int32_t))
ZR_EXPRESSION_KIND(IntegerFromTextAndTexts, std::int64_t(const std::string&, std::vector<std::string>&))
#undef ZR_EXPRESSION_KIND

template <class Signature>
class ExpressionFunction;

// Whether the last of the types is the shape; false without types (never names an
// element of an empty tuple, which some compilers instantiate eagerly).
template <class... A>
struct LastIsShapeObject : std::false_type {};
// The size of Rest is also the index of the last type: for (int32_t, double, IShapeObject*) Rest
// holds two types, and element 2 is the shape pointer. The match is exact, so a pointer to const
// or a shape in an earlier position gives false.
template <class First, class... Rest>
struct LastIsShapeObject<First, Rest...>
    : std::is_same<std::tuple_element_t<sizeof...(Rest), std::tuple<First, Rest...>>, ZR::Interfaces::IShapeObject*> {};

// One built-in function of one signature: name, kind, geometry types and the callable.
template <class R, class... A>
class ExpressionFunction<R(A...)> : public virtual IExpressionFunction {
public:
    using Callable = std::function<R(A...)>;

    // A function for every geometry type (1, 2, 3); not a shape function.
    ExpressionFunction(std::string name, FunctionKind kind, Callable implementation)
        : Name(std::move(name)), Implementation(std::move(implementation)), Kind(kind), GeometryTypes{1, 2, 3} {}

    // A shape function (the signature's last parameter is the shape) for the given types.
    ExpressionFunction(std::string name, FunctionKind kind, std::vector<std::int32_t> geometryTypes,
                       Callable implementation) requires(LastIsShapeObject<A...>::value)
        : Name(std::move(name)), Implementation(std::move(implementation)), Kind(kind),
          GeometryTypes(std::move(geometryTypes)), ShapeFunction(true) {}

    std::string GetName() const override { return Name; }

    // Ignores case and tries the main name before the aliases; a null text matches nothing.
    bool MatchesName(const char* text) const override {
        if (text == nullptr)
            return false;
        if (Core::EqualsIgnoreCase(text, Name))
            return true;
        for (const std::string& alias : Aliases)
            if (Core::EqualsIgnoreCase(text, alias))
                return true;
        return false;
    }

    // Counts every C++ parameter, including function and shape pointers, so the
    // NumbersFromCountAndFunction signature gives 3. The count for expressions comes from the kind
    // instead and may differ.
    std::int32_t GetArgumentCount() const override { return static_cast<std::int32_t>(sizeof...(A)); }
    bool IsShapeFunction() const override { return ShapeFunction; }
    std::int32_t GetExpressionArgumentCount() const override {
        return ExpressionArgumentCountOf(static_cast<std::int32_t>(Kind));
    }
    // Appends to the caller's vector without clearing it; the result is the number of aliases
    // added, not the vector's final size.
    std::int32_t GetAliases(std::vector<std::string>& out) const override {
        out.insert(out.end(), Aliases.begin(), Aliases.end());
        return static_cast<std::int32_t>(Aliases.size());
    }
    // Tells a caller which KindFunction to cast to. Because the interface is a virtual base, that
    // downcast needs dynamic_cast; static_cast does not compile.
    std::int32_t GetKind() const override { return static_cast<std::int32_t>(Kind); }
    std::int32_t GetGeometryTypes(std::vector<std::int32_t>& out) const override {
        out.insert(out.end(), GeometryTypes.begin(), GeometryTypes.end());
        return static_cast<std::int32_t>(out.size());
    }
    // Exact search of the stored list, so a function built with an empty list supports no geometry
    // type.
    bool SupportsGeometryType(std::int32_t geometryType) const override {
        for (std::int32_t type : GeometryTypes)
            if (type == geometryType)
                return true;
        return false;
    }

    // Calls the implementation; an empty one throws std::bad_function_call.
    R Invoke(A... arguments) const { return Implementation(std::forward<A>(arguments)...); }

private:
    std::string Name;
    std::vector<std::string> Aliases;
    Callable Implementation;
    // Stored as passed and not checked against the signature, so whoever constructs the object
    // must supply the kind that belongs to R(A...).
    FunctionKind Kind;
    std::vector<std::int32_t> GeometryTypes;
    // Set by the choice of constructor, not derived from the signature: a function whose last
    // parameter is a shape still reports false when built without a geometry type list.
    bool ShapeFunction = false;
};

// The function object of a kind's signature.
template <FunctionKind K>
using KindFunction = ExpressionFunction<typename KindSignature<K>::Type>;

} // namespace ZR::Data::ExpressionSolver::impl
