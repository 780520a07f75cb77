// Evaluation of compiled tokens over one shape: the operator stack, the operators and
// the calls of built-in functions.
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/JsonDocument.h>
#include <Data/Variant.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Data::ExpressionSolver::impl {

namespace {

// Given to the log as the source name in place of __FILE__, so messages do not depend on the build
// folder.
constexpr const char* SourceFile = "Source/Private/Data/Expressions/ExpressionEvaluation";
// Failures inside Call are logged under this name too.
constexpr const char* OperateName = "ZR::Data::ExpressionSolver::impl::Operate";
using ValueType = ::Data::Structures::ValueType;

template <class... Args>
void LogFailure(const char* function, std::int32_t line, const char* format, const Args&... args) {
    Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, line, format, args...);
}

// The number of a Number token as the C library's atof reads it, without its locale:
// the leading digits with an optional point and fraction ("1.2.3" is 1.2, "." is 0).
double ParseNumberToken(std::string_view text) {
    // The extent is found by hand because from_chars would also read an exponent, which is not
    // part of a number token. The token carries no sign either; a minus reaches Operate as an
    // operator.
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + end, value);
    // from_chars leaves value untouched when the number is too large, so the infinity that atof
    // would return is set here.
    if (result.ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::infinity();
    return result.ec == std::errc() ? value : 0.0;
}

// A 32-bit parameter from a number: truncated toward zero, NaN as 0, out-of-range
// values held at the ends of the range.
std::int32_t ToInt32(double value) {
    // NaN must go first, as it fails both comparisons below and would reach the cast. The range
    // tests stand before the cast because converting a double outside the range is undefined.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Keeps the low 64 bits instead of failing on wide values: the UInt64 18446744073709551615 becomes
// -1, and of a Uuid or a 128-bit number the upper half is dropped.
std::int64_t ToInt64Bits(const ::Data::Variant& value) {
    switch (value.GetType()) {
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid: return static_cast<std::int64_t>(value.GetBytes16().Low);
    case ValueType::UInt64: return static_cast<std::int64_t>(value.ToUInt64());
    default: return value.ToInt64();
    }
}

// Appends the value of an attribute; kinds the language has no value for append nothing.
void AppendAttributeValue(const ::Data::Variant& value, bool integers, std::vector<ExpressionValue>& values) {
    const ValueType type = value.GetType();
    const auto kind = value.GetKind();
    if (type == ValueType::String) {
        values.push_back(ExpressionValue::FromText(value.GetString()));
        return;
    }
    // Null values and object kinds without an object count as empty text. This has to come before
    // the switch, whose JsonDocument case uses the object.
    if (type == ValueType::Null || (kind != ::Data::Structures::ValueKind::Value && value.GetObject() == nullptr)) {
        values.push_back(ExpressionValue::FromText(std::string()));
        return;
    }
    switch (type) {
    case ValueType::JsonDocument:
        values.push_back(ExpressionValue::FromText(value.ToJsonDocument().ToString()));
        return;
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::Int128:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::UInt128:
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Uuid:
        // With integers set, whole numbers stay exact as 64-bit values; as doubles they would lose
        // digits above 2^53.
        if (integers) {
            values.push_back(ExpressionValue::FromInteger(ToInt64Bits(value)));
            return;
        }
        values.push_back(ExpressionValue::FromNumber(value.ToDouble()));
        return;
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::Bool: values.push_back(ExpressionValue::FromNumber(value.ToDouble())); return;
    // Nothing is pushed for other kinds, so an expression made only of such an attribute ends with
    // no value.
    default: return;
    }
}

// Throws instead of returning null, so callers can use the result directly.
ZR::Interfaces::IShapeHeader* HeaderOf(ZR::Interfaces::IShapeObject* shape) {
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    if (header == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
    return header;
}

// The attribute of the name (letter case ignored), or nothing when the layer has none.
std::optional<::Data::Variant> ReadAttribute(ZR::Interfaces::IShapeObject* shape, const std::string& name,
                                             bool known = false) {
    // known skips the lookup for callers that have already found the attribute. An empty result
    // means that the layer has no such attribute; a failed read of an existing one throws.
    if (!known && !HeaderOf(shape)->ContainsAttribute(name.c_str()))
        return std::nullopt;
    ::Data::Variant value;
    Core::ErrorCode error;
    if (!shape->GetAttributeVariantByNameOrAlias(name.c_str(), &value, error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    return value;
}

Core::Ptr<Core::IErrorCode> Error(std::string message) {
    return Core::MakeError(Core::ErrorCodeMessage, std::move(message));
}

} // namespace

// The state of one run: values and pending operators on two stacks, as in the shunting-yard
// method. The members are references, so the caller's vectors must outlive the run. Values
// receives the results directly.
struct ExpressionSolver::Run {
    ZR::Interfaces::IShapeObject* Shape = nullptr;
    std::vector<ExpressionValue>& Values;
    std::vector<OperatorEntry>& Operators;
    // Separator counts left by calls that pushed a list, one per list; the next closing bracket
    // takes the last one.
    std::vector<std::int32_t>& Counts;
    // Functions named as arguments, last one on top; a call that uses one removes it when it
    // pushes its list.
    std::vector<std::shared_ptr<IExpressionFunction>>& References;
    // List elements pushed by this run so far, held against MaxRunElements. A nested run starts
    // again at 0.
    std::int64_t Produced = 0;

    // Replaces the two top values by one result and removes one operator. The right operand lies
    // on top and must be popped first: for 8-3 the first Pop gives 3, the second 8.
    void ApplyTopOperator() {
        ExpressionValue right = Pop();
        ExpressionValue left = Pop();
        const char symbol = Operators.back().Symbol;
        Operators.pop_back();
        const double l = left.Number;
        const double r = right.Number;
        switch (symbol) {
        case '*': Values.push_back(ExpressionValue::FromNumber(l * r)); break;
        case '+': Values.push_back(ExpressionValue::FromNumber(l + r)); break;
        case '-': Values.push_back(ExpressionValue::FromNumber(l - r)); break;
        // With IEEE doubles a division by 0 gives an infinity or NaN, not an error.
        case '/': Values.push_back(ExpressionValue::FromNumber(l / r)); break;
        case '^': Values.push_back(ExpressionValue::FromNumber(std::pow(l, r))); break;
        // Entries without arithmetic, such as an opening bracket or a separator left over at the
        // end, also come here and yield a default value.
        default: Values.push_back(ExpressionValue()); break;
        }
    }

    ExpressionValue Pop() {
        // A missing operand counts as 0, which is how a leading sign works: -5 pops 5 as the right
        // side, finds nothing on the left and gives 0 - 5.
        if (Values.empty())
            return ExpressionValue::FromNumber(0.0);
        ExpressionValue value = std::move(Values.back());
        Values.pop_back();
        return value;
    }

    void PushCall(std::shared_ptr<IExpressionFunction> function) {
        // Precedence -1 and IsFunction 1 keep a pending call from being applied as an operator;
        // the closing bracket of its arguments runs it.
        Operators.push_back({0, -1, std::move(function), 1});
    }

    void Operate(const std::string& text);
    void Call(std::int32_t count);
};

// Takes one bracket, separator or operator. Operators wait on the stack until a weaker one, a
// separator or a closing bracket shows that their right side is complete.
void ExpressionSolver::Run::Operate(const std::string& text) {
    const char symbol = text.empty() ? '\0' : text.front();
    if (symbol == '(') {
        // At -1 the bracket is weaker than any operator, so the loop at the end of this method
        // cannot reach past it.
        Operators.push_back({'(', -1, nullptr, 0});
        return;
    }
    if (symbol == ')') {
        std::int32_t count = 0;
        // Stops at the opening bracket, or at a pending call that has none.
        while (!Operators.empty() && Operators.back().Symbol != '(' && Operators.back().IsFunction == 0) {
            // Each separator found is one between arguments: f(1,2,3) leaves two, so count is 2
            // for three arguments.
            if (Operators.back().Symbol == ',') {
                Operators.pop_back();
                ++count;
            } else
                ApplyTopOperator();
        }
        if (!Operators.empty() && Operators.back().Symbol == '(' && Operators.back().IsFunction == 0)
            Operators.pop_back();
        // If an argument was itself a call that pushed a list, its count replaces the counted
        // separators. In f(g(4,0)) with g pushing 4 numbers, Counts holds 3, and f is called with
        // 3 and so takes all 4 values.
        if (!Counts.empty()) {
            count = Counts.back();
            Counts.pop_back();
        }
        // The pending call surfaces only after its opening bracket is gone, so the order of these
        // steps matters.
        if (!Operators.empty() && Operators.back().IsFunction == 1)
            Call(count);
        return;
    }
    std::int32_t precedence = 0;
    switch (symbol) {
    case ',': precedence = 0; break;
    case '+':
    case '-': precedence = 2; break;
    case '*':
    case '/': precedence = 3; break;
    default: precedence = 4; break;
    }
    // Equal precedence is applied at once, which groups from the left: 8-3-2 is (8-3)-2 = 3, and
    // 2^3^2 is (2^3)^2 = 64. A separator has precedence 0 and so completes the argument before it:
    // in f(1+2,3) the sum is made before the comma is pushed.
    while (!Operators.empty() && Operators.back().Precedence >= precedence && Operators.back().Symbol != ',' &&
           Operators.back().IsFunction == 0)
        ApplyTopOperator();
    Operators.push_back({symbol, precedence, nullptr, 0});
}

// Runs the function on top of the operator stack. count is the number of separators, one less than
// the number of arguments. The arguments are taken off Values, sorted into numbers and texts,
// passed to the function, and its result is pushed.
void ExpressionSolver::Run::Call(std::int32_t count) {
    const std::shared_ptr<IExpressionFunction> function = Operators.back().Function;
    const std::int32_t kind = function->GetKind();
    // Computed in 64 bits so that count + 1 cannot overflow. Kinds with a fixed number of
    // arguments override it below.
    std::int64_t n = std::max<std::int64_t>(static_cast<std::int64_t>(count) + 1, function->GetArgumentCount());
    switch (kind) {
    case 1:
    case 13:
    case 18: n = 0; break;
    case 7: n = 1; break;
    case 6:
    case 8: n = 2; break;
    case 10: n = 3; break;
    case 9: n = 4; break;
    default: break;
    }
    // The shape is handed over by the run and never lies on the value stack. For f() count 0 gives
    // n = 1 if the function asks for no more, and without the shape 0 values are taken.
    if (function->IsShapeFunction())
        n = std::max<std::int64_t>(n - 1, 0);
    const auto size = static_cast<std::int64_t>(Values.size());
    // Without this test the iterator Values.end() - n would lie before the first value.
    if (size < n || size < count) {
        LogFailure(OperateName, __LINE__, "Expression function error!");
        return;
    }

    // The arguments in source order: numbers and texts of the n values on top.
    // Texts are rendered only for the kinds that read them.
    const bool withTexts = kind == 9 || (kind >= 15 && kind <= 22);
    std::vector<double> numbers;
    std::vector<std::string> texts;
    for (auto it = Values.end() - n; it != Values.end(); ++it) {
        switch (it->Kind) {
        case ValueKind::Number:
            numbers.push_back(it->Number);
            // Numbers are written with six decimals and integers without: 2.5 becomes 2.500000 and
            // 7 stays 7.
            if (withTexts)
                texts.push_back(Core::StringFormat("%f", it->Number));
            break;
        case ValueKind::Integer:
            numbers.push_back(static_cast<double>(it->Integer));
            if (withTexts)
                texts.push_back(std::to_string(it->Integer));
            break;
        // The text is moved out, which is allowed because these values are erased right after the
        // loop.
        case ValueKind::Text: texts.push_back(std::move(it->Text)); break;
        case ValueKind::None: break;
        }
    }
    // The arguments are gone before the function runs, so a call that fails below has used them up
    // as well, and results go on top of the values that belong to the outer expression.
    Values.erase(Values.end() - n, Values.end());

    // The name only for messages: no copy on the way of a successful call.
    const auto name = [&] { return function->GetName(); };
    const auto shapeMissing = [&] {
        if (Shape != nullptr)
            return false;
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Shape is NULL!", name());
        return true;
    };
    const auto textsMissing = [&](std::size_t needed) {
        if (texts.size() >= needed)
            return false;
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Not enough string arguments (%d)!", name(),
                   static_cast<int>(texts.size()));
        return true;
    };
    // A call never reads numbers that were not collected.
    const auto numbersMissing = [&](std::size_t needed) {
        if (numbers.size() >= needed)
            return false;
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Not enough number arguments (%d)!", name(),
                   static_cast<int>(numbers.size()));
        return true;
    };
    const auto pushList = [&](const auto& list, bool usesReference) {
        // The total of the whole run is tested before anything is appended, so many small lists
        // count like one large one. The exception ends the run.
        Produced += static_cast<std::int64_t>(list.size());
        if (Produced > MaxRunElements)
            throw std::length_error(
                Core::StringFormat("The expression makes more than %lld list elements (MaxRunElements)!",
                                   static_cast<long long>(MaxRunElements)));
        for (const auto element : list)
            Values.push_back(ExpressionValue::FromNumber(static_cast<double>(element)));
        // Popped only now: the raw pointer named reference was in use while the list was being
        // made.
        if (usesReference)
            References.pop_back();
        // Stored as a separator count, to fit the count + 1 in Call: 4 elements give 3, an empty
        // list gives -1 and so adds no arguments.
        Counts.push_back(static_cast<std::int32_t>(std::ssize(list) - 1));
    };
    // The kind number selects the case, and the cast confirms that the object really is of the
    // matching type; if not, the failure is logged and no value is pushed. The kind is a template
    // parameter of the lambda, hence the explicit operator() calls.
    const auto invoke = [&]<FunctionKind K>(auto&& body) {
        auto* typed = dynamic_cast<KindFunction<K>*>(function.get());
        if (typed == nullptr) {
            LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Invalid implementation type!", name());
            return;
        }
        body(*typed);
    };
    // The function named last, or null; the cases that need one test it before use.
    IExpressionFunction* reference = References.empty() ? nullptr : References.back().get();

    switch (kind) {
    case 2:
        if (!shapeMissing())
            invoke.operator()<FunctionKind::NumberFromShape>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromNumber(f.Invoke(Shape))); });
        break;
    case 3:
        if (!numbersMissing(1))
            invoke.operator()<FunctionKind::NumberFromNumber>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromNumber(f.Invoke(numbers[0]))); });
        break;
    case 4:
        invoke.operator()<FunctionKind::PositionFromNumbers>(
            [&](auto& f) { Values.push_back(ExpressionValue::FromNumber(static_cast<double>(f.Invoke(numbers)))); });
        break;
    case 5:
        invoke.operator()<FunctionKind::NumberFromNumbers>(
            [&](auto& f) { Values.push_back(ExpressionValue::FromNumber(f.Invoke(numbers))); });
        break;
    case 6:
        if (!numbersMissing(2))
            invoke.operator()<FunctionKind::NumbersFromCountAndNumber>(
                [&](auto& f) { pushList(f.Invoke(ToInt32(numbers[0]), numbers[1]), false); });
        break;
    case 7:
        // The reference is tested first. Without one the call ends with no value pushed.
        if (reference != nullptr && !numbersMissing(1))
            invoke.operator()<FunctionKind::NumbersFromCountAndFunction>(
                [&](auto& f) { pushList(f.Invoke(ToInt32(numbers[0]), reference, Shape), true); });
        break;
    case 8:
        if (reference != nullptr && !numbersMissing(2))
            invoke.operator()<FunctionKind::NumbersFromRangeAndFunction>(
                [&](auto& f) { pushList(f.Invoke(ToInt32(numbers[0]), ToInt32(numbers[1]), reference, Shape), true); });
        break;
    case 9:
        if (reference != nullptr && !texts.empty() && !numbersMissing(3))
            invoke.operator()<FunctionKind::PositionsFromRangeAndCondition>([&](auto& f) {
                pushList(f.Invoke(ToInt32(numbers[0]), ToInt32(numbers[1]), texts[0], numbers[2], reference, Shape),
                         true);
            });
        break;
    case 10:
        if (reference != nullptr && !numbersMissing(3))
            invoke.operator()<FunctionKind::NumbersFromLoopAndFunction>(
                [&](auto& f) { pushList(f.Invoke(numbers[0], numbers[1], numbers[2], reference), true); });
        break;
    case 11:
        if (!shapeMissing() && !numbersMissing(1))
            invoke.operator()<FunctionKind::NumberFromPositionAndShape>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromNumber(f.Invoke(ToInt32(numbers[0]), Shape))); });
        break;
    case 12:
        if (!numbersMissing(2))
            invoke.operator()<FunctionKind::NumberFromTwoNumbers>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromNumber(f.Invoke(numbers[0], numbers[1]))); });
        break;
    case 14:
        if (!shapeMissing())
            invoke.operator()<FunctionKind::IntegerFromShape>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromInteger(f.Invoke(Shape))); });
        break;
    case 15:
        if (!textsMissing(1))
            invoke.operator()<FunctionKind::IntegerFromText>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromInteger(f.Invoke(texts[0]))); });
        break;
    case 16:
        if (!textsMissing(2))
            invoke.operator()<FunctionKind::IntegerFromTwoTexts>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromInteger(f.Invoke(texts[0], texts[1]))); });
        break;
    case 18:
        // A shape is demanded although Invoke takes no argument.
        if (!shapeMissing())
            invoke.operator()<FunctionKind::TextFromNothing>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromText(f.Invoke())); });
        break;
    case 19:
        invoke.operator()<FunctionKind::TextFromTexts>(
            [&](auto& f) { Values.push_back(ExpressionValue::FromText(f.Invoke(texts))); });
        break;
    case 20:
        if (!textsMissing(1))
            invoke.operator()<FunctionKind::TextFromText>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromText(f.Invoke(texts[0]))); });
        break;
    case 21:
        // The largest size can never be reached, so this call serves to write the message.
        if (texts.empty() || numbers.size() < 2)
            textsMissing(std::numeric_limits<std::size_t>::max());
        else
            invoke.operator()<FunctionKind::TextFromTextAndRange>([&](auto& f) {
                Values.push_back(
                    ExpressionValue::FromText(f.Invoke(texts[0], ToInt32(numbers[0]), ToInt32(numbers[1]))));
            });
        break;
    case 22:
        if (!textsMissing(1)) {
            // The first text is looked for among the others: f('b','a','b') searches for b in {a,
            // b}. With a single text the list is empty.
            std::vector<std::string> candidates(texts.begin() + 1, texts.end());
            invoke.operator()<FunctionKind::IntegerFromTextAndTexts>(
                [&](auto& f) { Values.push_back(ExpressionValue::FromInteger(f.Invoke(texts[0], candidates))); });
        }
        break;
    case 1:
    case 13:
        // No function of these kinds has an implementation type.
        if (!shapeMissing())
            LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Invalid implementation type!", name());
        break;
    default:
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Invalid implementation type!", name());
        break;
    }
    // The top entry is still this call, because a run started by the function works on stacks of
    // its own. It is removed after a logged failure too, so the rest of the expression goes on.
    Operators.pop_back();
}

// Sets up the stacks and runs the tokens. values is not cleared: results are added behind what it
// holds, and operators short of operands would take from it, so callers should pass an empty
// vector.
Core::Ptr<Core::IErrorCode> ExpressionSolver::Start(ZR::Interfaces::IShapeObject* shape,
                                                    std::vector<ExpressionValue>& values, bool control,
                                                    bool attributesKnown) {
    // The solver's stacks serve every run but one started from inside a run.
    if (Running) {
        // A function can evaluate this solver again while a run is under way. Sharing the members
        // would then clear the outer run's pending operators, so the inner run gets local stacks.
        std::vector<OperatorEntry> operators;
        std::vector<std::int32_t> counts;
        std::vector<std::shared_ptr<IExpressionFunction>> references;
        Run run{shape, values, operators, counts, references};
        return RunTokens(run, control, attributesKnown);
    }
    // The destructor also runs when a function throws; otherwise Running would stay set and later
    // runs would take the nested path. clear() keeps the vectors' memory for the next run and lets
    // go of the functions they held. Counts is emptied by the next constructor.
    struct Scope {
        ExpressionSolver& Solver;
        explicit Scope(ExpressionSolver& solver) : Solver(solver) {
            Solver.Running = true;
            Solver.Operators.clear();
            Solver.Counts.clear();
            Solver.References.clear();
        }
        ~Scope() {
            Solver.Running = false;
            Solver.Operators.clear();
            Solver.References.clear();
        }
    } scope(*this);
    Run run{shape, values, Operators, Counts, References};
    return RunTokens(run, control, attributesKnown);
}

// Goes through the tokens once: operands are pushed at once, operators and calls wait on the
// operator stack. TokenFunctions runs parallel to Tokens, so the index k serves both. An unknown
// function ends the run with an error, leaving the values pushed so far in the vector.
Core::Ptr<Core::IErrorCode> ExpressionSolver::RunTokens(Run& run, bool control, bool attributesKnown) {
    for (std::size_t k = 0; k < Tokens.size(); ++k) {
        ExpressionToken& token = Tokens[k];
        switch (token.Kind) {
        case TokenKind::Number: run.Values.push_back(ExpressionValue::FromNumber(ParseNumberToken(token.Text))); break;
        case TokenKind::QuotedText: {
            // Quoted text names an attribute if the shape has one of that name; otherwise it
            // stands for itself.
            const auto value = ReadAttribute(run.Shape, token.Text);
            if (!value)
                run.Values.push_back(ExpressionValue::FromText(token.Text));
            else
                AppendAttributeValue(*value, !control, run.Values);
            break;
        }
        case TokenKind::Identifier: {
            // Evaluate's pre-scan has found every identifier among the attributes.
            const auto value = ReadAttribute(run.Shape, token.Text, attributesKnown);
            if (value) {
                // Control reads its result from Number, so it takes whole-number attributes as
                // doubles; Evaluate keeps them as integers.
                AppendAttributeValue(*value, !control, run.Values);
                break;
            }
            // Reached only when attributesKnown is false, as in Control2; otherwise ReadAttribute
            // returns a value or throws.
            const auto found = AliasTable.find(token.Text);
            if (found == AliasTable.end() || !found->second)
                return Error(Core::StringFormat("Invalid token name [%s], function doesn't exist!", token.Text));
            // A function named without brackets is called from now on.
            token.Kind = TokenKind::FunctionCall;
            // Stored together with the new kind, because the FunctionCall case of later runs reads
            // it from here.
            TokenFunctions[k] = found->second;
            run.PushCall(found->second);
            break;
        }
        case TokenKind::FunctionCall:
            if (!TokenFunctions[k])
                return Error(Core::StringFormat("Invalid token name [%s], function doesn't exist!", token.Text));
            run.PushCall(TokenFunctions[k]);
            break;
        case TokenKind::FunctionReference: {
            if (TokenFunctions[k])
                run.References.push_back(TokenFunctions[k]);
            else
                LogFailure("ZR::Data::ExpressionSolver::impl::ExpressionSolver::Evaluate2", __LINE__,
                           "Invalid token name [%s], function doesn't exist!", token.Text);
            break;
        }
        case TokenKind::Operator:
        case TokenKind::OpenBracket:
        case TokenKind::CloseBracket:
        case TokenKind::Separator: run.Operate(token.Text); break;
        }
    }
    // Applies what is left from the top: for 2+3*4 first 3*4 = 12, then 2+12 = 14. Each step
    // removes exactly one entry and Pop copes with an empty stack, so the loop ends even for
    // incomplete expressions.
    while (!run.Operators.empty())
        run.ApplyTopOperator();
    return nullptr;
}

// Checks the whole expression against the shape before the first value is pushed, then runs it.
// Exceptions from attributes or functions pass through to the caller.
Core::Ptr<Core::IErrorCode> ExpressionSolver::Evaluate2(ZR::Interfaces::IShapeObject* shape,
                                                        std::vector<ExpressionValue>& values) {
    if (shape == nullptr)
        return Error("pShapeObject is nullptr");
    // Keeps a reference to the shape while functions work on it.
    const Core::Ptr<ZR::Interfaces::IShapeObject> hold(shape);
    if (CheckError)
        return CheckError;
    if (auto error = CheckText())
        return error;
    bool missing = false;
    std::size_t operands = 0;
    for (const ExpressionToken& token : Tokens) {
        switch (token.Kind) {
        case TokenKind::Identifier:
            // An identifier that is no attribute is an error here, while Control2 lets RunTokens
            // look it up among the functions.
            if (!HeaderOf(shape)->ContainsAttribute(token.Text.c_str()))
                missing = true;
            ++operands;
            break;
        case TokenKind::Number:
        case TokenKind::FunctionCall:
        case TokenKind::QuotedText: ++operands; break;
        default: break;
        }
    }
    // Counts operands, although the message speaks of operators: an expression of brackets and
    // signs alone is refused.
    if (operands == 0)
        return Error(Core::StringFormat("Bad Expression [%s]: Expression has 0 operators!", Text));
    if (missing)
        return Error("Error validating expression on shape!");
    // The scan above has found every identifier, so the run may skip the second lookup.
    return Start(shape, values, false, true);
}

// Evaluates to a single number. Unlike Evaluate2 it makes no scan of the identifiers and catches
// exceptions of the run, logging them with the layer's name and the shape's index.
Core::Ptr<Core::IErrorCode> ExpressionSolver::Control2(ZR::Interfaces::IShapeObject* shape, double* result) {
    if (shape == nullptr)
        return Error("pShapeObject is nullptr");
    const Core::Ptr<ZR::Interfaces::IShapeObject> hold(shape);
    if (CheckError)
        return CheckError;
    if (auto error = CheckText())
        return error;
    std::vector<ExpressionValue> values;
    try {
        if (auto error = Start(shape, values, true, false))
            return error;
    } catch (const std::exception& e) {
        ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer();
        // Without a layer there is neither a name nor an index to log, so this case leaves the
        // method as an exception.
        if (layer == nullptr)
            throw std::runtime_error("Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended "
                                     "before this ShapeObject");
        const char* name = layer->GetName();
        LogFailure("ZR::Data::ExpressionSolver::impl::ExpressionSolver::Control2", __LINE__,
                   "Invalid data! Layer: %s, Shape: %d [%s]", name != nullptr ? name : "",
                   static_cast<int>(layer->IndexOf(shape)), e.what());
    }
    // Happens, for instance, when the only operand is an attribute of a kind that
    // AppendAttributeValue skips.
    if (values.empty())
        return Error("Result yielded without any operands left. No result is available.");
    // The value on top is the result. A null pointer is allowed for callers that only want to know
    // whether the evaluation works.
    if (result != nullptr)
        *result = values.back().Number;
    return nullptr;
}

Platform::Logger::AppResult ExpressionSolver::Evaluate(ZR::Interfaces::IShapeObject* shape,
                                                       std::vector<ExpressionValue>& values) {
    // The message is passed as an argument of %s and not as the format, so a percent sign in the
    // expression's text does no harm.
    if (auto error = Evaluate2(shape, values))
        return Platform::Logger::AppResult(Platform::Logger::LevelError,
                                           "ZR::Data::ExpressionSolver::impl::ExpressionSolver::Evaluate", SourceFile,
                                           __LINE__, "%s", std::string(error->GetMessage(), error->GetLength()));
    return Platform::Logger::AppResult(true);
}

ExpressionEvaluation ExpressionSolver::EvaluateToValues(ZR::Interfaces::IShapeObject* shape) {
    ExpressionEvaluation evaluation;
    std::vector<ExpressionValue> values;
    evaluation.Error = Evaluate2(shape, values);
    // Values pushed before an error are dropped, so a caller sees either an error or a full
    // result.
    if (!evaluation.Error)
        evaluation.Values = std::move(values);
    return evaluation;
}

// Wraps Control2 as Evaluate wraps Evaluate2: an error object becomes a logged result, and no
// error becomes a result of true.
Platform::Logger::AppResult ExpressionSolver::Control(ZR::Interfaces::IShapeObject* shape, double* result) {
    if (auto error = Control2(shape, result))
        return Platform::Logger::AppResult(Platform::Logger::LevelError,
                                           "ZR::Data::ExpressionSolver::impl::ExpressionSolver::Control", SourceFile,
                                           __LINE__, "%s", std::string(error->GetMessage(), error->GetLength()));
    return Platform::Logger::AppResult(true);
}

} // namespace ZR::Data::ExpressionSolver::impl
