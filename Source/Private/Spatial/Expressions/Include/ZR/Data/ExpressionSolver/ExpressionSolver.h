#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <ZR/Data/ExpressionSolver/IExpressionFunction.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Data::ExpressionSolver::impl {

enum class TokenKind : std::int32_t {
    Operator = 1,
    OpenBracket = 3,
    CloseBracket = 4,
    Number = 5,
    Identifier = 6,
    FunctionCall = 7,
    FunctionReference = 8,
    QuotedText = 9,
    Separator = 10,
};

// The operator a sign before a bracket, a name or a call compiles to: multiplication
// of the -1 before it, ahead of every other operator.
inline constexpr char NegationSymbol = '~';

struct ExpressionToken {
    std::string Text;
    TokenKind Kind = TokenKind::Operator;
};

enum class ValueKind : std::int32_t {
    None = 0,
    Number = 1,
    Text = 2,
    Integer = 3,
};

// One element of the value list of an evaluation.
struct ExpressionValue {
    ValueKind Kind = ValueKind::None;
    double Number = 0.0;
    std::int64_t Integer = 0;
    std::string Text;

    static ExpressionValue FromNumber(double value) { return {ValueKind::Number, value, 0, {}}; }
    static ExpressionValue FromInteger(std::int64_t value) {
        return {ValueKind::Integer, static_cast<double>(value), value, {}};
    }
    static ExpressionValue FromText(std::string value) { return {ValueKind::Text, 0.0, 0, std::move(value)}; }
};

// One element of the operator stack of an evaluation: a bracket, a comma, an
// operator, or a pending function call (Symbol 0, IsFunction 1).
struct OperatorEntry {
    char Symbol = 0;
    std::int32_t Precedence = -1;
    std::shared_ptr<IExpressionFunction> Function;
    std::int32_t IsFunction = 0;
};

// The values of one evaluation, or its error.
struct ExpressionEvaluation {
    std::vector<ExpressionValue> Values;
    Core::Ptr<Core::IErrorCode> Error;
};

// One compiled expression over one shape at a time: numbers, quoted texts, attribute
// names, the operators + - * / ^, round brackets and calls of built-in functions.
// Compilation never throws; malformed text is reported by validation and evaluation.
// One thread at a time may use a solver (evaluation re-marks tokens in place).
class ExpressionSolver {
public:
    explicit ExpressionSolver(std::string text);

    // The expression as compiled: the text with ";" appended and blanks removed.
    const std::string& GetText() const noexcept { return Text; }
    const std::vector<ExpressionToken>& GetTokens() const noexcept { return Tokens; }
    const FunctionTable& GetNameTable() const noexcept { return NameTable; }
    const FunctionTable& GetAliasTable() const noexcept { return AliasTable; }
    // The first fault of the text found while compiling (with its position), empty when none.
    const std::string& GetSyntaxError() const noexcept { return SyntaxError; }

    // Checks brackets, function names, the text's syntax and every name against the
    // layer (may be null).
    Platform::Logger::AppResult ValidateExpression(ZR::Interfaces::IShapeLayer* layer);

    // Runs the expression over the shape; the values are appended to the list.
    Platform::Logger::AppResult Evaluate(ZR::Interfaces::IShapeObject* shape, std::vector<ExpressionValue>& values);
    ExpressionEvaluation EvaluateToValues(ZR::Interfaces::IShapeObject* shape);
    Core::Ptr<Core::IErrorCode> Evaluate2(ZR::Interfaces::IShapeObject* shape, std::vector<ExpressionValue>& values);
    // Runs the expression without a shape: a name of an attribute is refused, functions of
    // a shape report it and give nothing.
    Core::Ptr<Core::IErrorCode> EvaluateWithoutShape(std::vector<ExpressionValue>& values);

    // Runs the expression over the shape; the result is the number of the last value.
    Platform::Logger::AppResult Control(ZR::Interfaces::IShapeObject* shape, double* result);
    Core::Ptr<Core::IErrorCode> Control2(ZR::Interfaces::IShapeObject* shape, double* result);

    Core::Ptr<Core::IErrorCode> CheckBracketsAndFunctions() const;

    // Removes blanks outside quoted sections.
    static std::string NormaliseBlanks(std::string_view text);
    // The tokens of a normalised text. The syntax fault, when asked for, receives the
    // first problem found (unterminated quote, bracket nesting); tokens are made as
    // without it.
    static std::vector<ExpressionToken> Tokenise(std::string_view text, std::string* syntaxError = nullptr);

private:
    struct Run;
    // What a called function reports of itself, looked up once per solver, and its
    // typed form once it has been asked for.
    struct FunctionFacts {
        const IExpressionFunction* Function = nullptr;
        std::int32_t Kind = 0;
        std::int32_t ArgumentCount = 0;
        bool Shape = false;
        bool Cast = false;
        void* Typed = nullptr;
    };
    Core::Ptr<Core::IErrorCode> CompiledError() const;
    Core::Ptr<Core::IErrorCode> CheckText() const;
    Core::Ptr<Core::IErrorCode> RunTokens(Run& run, bool control);
    // Runs over the shape; the attributes of the identifiers are given when already found.
    Core::Ptr<Core::IErrorCode> Start(ZR::Interfaces::IShapeObject* shape, std::vector<ExpressionValue>& values,
                                      bool control, const std::vector<ZR::Interfaces::IAttributeHeader*>* attributes,
                                      const std::vector<std::int32_t>* columns = nullptr);

    std::string Text;
    std::vector<ExpressionToken> Tokens;
    FunctionTable NameTable;
    FunctionTable AliasTable;
    std::string SyntaxError;
    // Compiled once: the bracket and function check, and the function of each call or
    // reference token (null for other tokens and unknown names).
    Core::Ptr<Core::IErrorCode> CheckError;
    std::vector<std::shared_ptr<IExpressionFunction>> TokenFunctions;
    // The value of each number token.
    std::vector<double> TokenNumbers;
    // The attribute of each identifier token on the layer of the shape being evaluated.
    std::vector<ZR::Interfaces::IAttributeHeader*> TokenAttributes;
    std::vector<std::int32_t> TokenColumns;
    std::vector<FunctionFacts> Facts;
    // The attributes of the identifiers on the table seen last, kept while it is unchanged.
    const void* CachedTable = nullptr;
    std::uint64_t CachedRevision = 0;
    std::vector<ZR::Interfaces::IAttributeHeader*> CachedAttributes;
    std::vector<std::int32_t> CachedColumns;
    std::string CachedClasses;
    // The stacks of the last run, kept for their capacity.
    std::vector<OperatorEntry> Operators;
    std::vector<std::int32_t> Counts;
    std::vector<std::shared_ptr<IExpressionFunction>> References;
    bool Running = false;
};

} // namespace ZR::Data::ExpressionSolver::impl
