// Evaluation of compiled tokens over one shape: the operator stack, the operators and
// the calls of built-in functions.
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/JsonDocument.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/ShapeLayerInformationImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <typeinfo>

#include <locale.h>

namespace ZR::Data::ExpressionSolver::impl {

namespace {

// Runs compiled tokens from left to right over two stacks, a value list owned by the caller and a
// stack of pending operators, brackets and calls. Start binds both stacks and the solver's caches
// into a Run, and RunTokens feeds it: operands are pushed as values, while signs, brackets and
// commas go to Operate, which reduces operators or hands a finished call to Call. Call picks a
// Handler by the function's kind code, and the handler invokes the typed implementation and pushes
// its result. Evaluate2 resolves every identifier before the run, whereas Control2 looks names up
// during it. Compile-time faults are returned before any token runs, and a failed function call is
// logged while the run goes on.
constexpr const char* SourceFile = "Source/Private/Spatial/Expressions/ExpressionEvaluation";
constexpr const char* OperateName = "ZR::Data::ExpressionSolver::impl::Operate";
using ValueType = ::Data::Structures::ValueType;

// The result object is built only for its report and dropped at once, so the caller carries on
// after a failure.
template <class... Args>
void LogFailure(const char* function, std::int32_t line, const char* format, const Args&... args) {
    Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, line, format, args...);
}

// A 32-bit parameter from a number: truncated toward zero, NaN as 0, out-of-range
// values held at the ends of the range.
std::int32_t ToInt32(double value) {
    // NaN has to go first: every comparison with it is false, so it would pass both range checks
    // and reach a cast that is undefined for it.
    if (std::isnan(value))
        return 0;
    // Both bounds are exact as doubles. Testing them before the cast keeps it defined: 3e9 gives
    // 2147483647, and -3.9 passes both tests and becomes -3.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// The 64 bits an integer value carries. Values too wide are not refused: 128-bit types keep their
// low half, and an unsigned value above the signed range wraps, so 2^64-1 becomes -1.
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
    // Strings are taken out first, so the null test below sees only other types.
    if (type == ValueType::String) {
        values.push_back(ExpressionValue::FromText(value.GetString()));
        return;
    }
    // A null attribute, or an object kind without its object, still appends one empty text. The
    // operand keeps its place in the list, and arithmetic reads it as 0 because a text value has
    // Number 0.
    if (type == ValueType::Null || (kind != ::Data::Structures::ValueKind::Value && value.GetObject() == nullptr)) {
        values.push_back(ExpressionValue::FromText(std::string()));
        return;
    }
    if (::Data::Structures::IsIntegerOrUuidType(type)) {
        // Evaluation keeps integers exact, while a Control run asks for doubles. The choice shows
        // in functions that read texts: Call renders the integer 3 as "3" but the number 3 as
        // "3.000000".
        if (integers)
            values.push_back(ExpressionValue::FromInteger(ToInt64Bits(value)));
        else
            values.push_back(ExpressionValue::FromNumber(value.ToDouble()));
        return;
    }
    switch (type) {
    case ValueType::JsonDocument:
        values.push_back(ExpressionValue::FromText(value.ToJsonDocument().ToString()));
        return;
    case ValueType::Double:
    case ValueType::Float:
    case ValueType::Bool: values.push_back(ExpressionValue::FromNumber(value.ToDouble())); return;
    // Nothing is appended here, so a caller must not assume that one attribute read makes one
    // value.
    default: return;
    }
}

// Never returns null: a shape without a header ends in an exception here, so callers dereference
// the result unchecked.
ZR::Interfaces::IShapeHeader* HeaderOf(ZR::Interfaces::IShapeObject* shape) {
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    if (header == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeHeader>());
    return header;
}

// Whether the attribute's lower-case name is the name lowered as the layer lowers it.
bool IsNamed(ZR::Interfaces::IAttributeHeader* attribute, const std::string& name) {
    // Both sides are lowered, so letter case is ignored. The lowering of the name follows the
    // locale in force, which is why Evaluate2 may have to repeat this test for a cached attribute.
    const char* lower = attribute->GetLowerCaseName();
    return lower != nullptr && Core::ToLowerInLocale(name) == lower;
}

// The attribute of the name (letter case ignored) on the layer, found among the names
// only (never an alias), or null.
ZR::Interfaces::IAttributeHeader* NamedAttribute(ZR::Interfaces::IShapeHeader* header, const std::string& name) {
    ZR::Interfaces::IAttributeHeader* attribute = header->GetAttributeHeader(name.c_str());
    // Names are looked up before aliases: the one found is named so unless the name is
    // only an alias.
    return attribute != nullptr && IsNamed(attribute, name) ? attribute : nullptr;
}

// The name of the C library's character classes in force (they lower the names), empty
// when the thread has a locale of its own.
std::string_view CharacterClasses() {
    // Passing null only queries, here and in setlocale below; neither call changes a locale. An
    // empty result can never confirm the cache, so names are then compared again one by one.
    if (uselocale(nullptr) != LC_GLOBAL_LOCALE)
        return {};
    // The name lives in storage of the C library that a later setlocale may overwrite. Use the
    // returned view at once or copy it, as the assignment to CachedClasses does.
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return name != nullptr ? name : "";
}

// The attribute table behind the layer's own header, null for other headers.
const ZR::Spatial::Shape::impl::AttributeObject* TableOf(ZR::Interfaces::IShapeHeader* header) {
    using Information = ZR::Spatial::Shape::impl::MutableShapeLayerInformationImpl;
    // An exact type match, not a dynamic_cast: a derived header could answer lookups in its own
    // way, and reading its table directly would bypass that. The header must not be null, since
    // typeid of a dereferenced null pointer throws.
    if (typeid(*header) != typeid(Information))
        return nullptr;
    return &static_cast<Information*>(header)->Attributes;
}

::Data::Variant ReadAttribute(ZR::Interfaces::IShapeObject* shape, ZR::Interfaces::IAttributeHeader* attribute) {
    ::Data::Variant value;
    Core::ErrorCode error;
    // A failed read becomes an exception. Control2 catches and logs it, while Evaluate2 lets it
    // pass to its own caller.
    if (!shape->GetAttributeVariantByHeader(attribute, &value, error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    return value;
}

// The attribute of the name, or nothing when the layer has none.
std::optional<::Data::Variant> ReadAttribute(ZR::Interfaces::IShapeObject* shape, const std::string& name) {
    ZR::Interfaces::IAttributeHeader* attribute = NamedAttribute(HeaderOf(shape), name);
    // No value means that the layer has no such name, which callers treat differently from an
    // attribute that exists and is null.
    if (attribute == nullptr)
        return std::nullopt;
    return ReadAttribute(shape, attribute);
}

// Tells Apply at compile time whether an implementation returned a list, which is pushed element
// by element, or a single value.
template <class T>
constexpr bool IsList = false;
template <class T>
constexpr bool IsList<std::vector<T>> = true;

Core::Ptr<Core::IErrorCode> Error(std::string message) {
    return Core::MakeError(Core::ErrorCodeMessage, std::move(message));
}

} // namespace

// The state of one pass over the tokens. It owns no stack: the list belongs to the caller, and the
// others belong to the solver or, for a nested run, to Start. They must all outlive the run.
struct ExpressionSolver::Run {
    ZR::Interfaces::IShapeObject* Shape = nullptr;
    std::vector<ExpressionValue>& Values;
    std::vector<OperatorEntry>& Operators;
    std::vector<std::int32_t>& Counts;
    // Functions named as arguments, the latest on top. They are kept apart from the values, so a
    // function reference never counts as a value on the stack.
    std::vector<std::shared_ptr<IExpressionFunction>>& References;
    // Shared with nested runs, which may add entries and so move the elements. Refer to an entry
    // by its position, not by a pointer or reference held across a call.
    std::vector<FunctionFacts>& Facts;
    // The attribute of each identifier token, found before the run; null when not.
    const std::vector<ZR::Interfaces::IAttributeHeader*>* Attributes = nullptr;
    // With the attributes of a shape of the layer's own type: their columns, -1 when not known.
    const std::vector<std::int32_t>* Columns = nullptr;
    // List elements pushed so far by all calls of this run; PushList holds it to MaxRunElements.
    std::int64_t Produced = 0;

    // Replaces the two values on top (missing ones read as 0) by the operator's result.
    void ApplyTopOperator() {
        // The symbol is read before the pop, which destroys the entry.
        const char symbol = Operators.back().Symbol;
        Operators.pop_back();
        double r = 0.0;
        // The top value is the right operand, so it comes off first. With a single value it is
        // still the right one: 3 under a minus gives 0 - 3 = -3.
        if (!Values.empty()) {
            r = Values.back().Number;
            Values.pop_back();
        }
        // The left operand's slot is reused for the result, so each reduction leaves the list one
        // shorter, or with one value when it held none or one.
        if (Values.empty())
            Values.emplace_back();
        ExpressionValue& slot = Values.back();
        const double l = slot.Number;
        // The slot may have held a text or an integer. Clearing those parts keeps the value
        // consistent with its new kind.
        slot.Kind = ValueKind::Number;
        slot.Integer = 0;
        slot.Text.clear();
        switch (symbol) {
        case '*':
        // Negation calculates as a plain product with the -1 before it; only its precedence in
        // Operate sets it apart from '*'.
        case NegationSymbol: slot.Number = l * r; break;
        case '+': slot.Number = l + r; break;
        case '-': slot.Number = l - r; break;
        // There is no test for a zero divisor: with IEEE doubles 1/0 gives infinity and 0/0 gives
        // NaN, and the run continues.
        case '/': slot.Number = l / r; break;
        case '^': slot.Number = std::pow(l, r); break;
        default:
            // Entries without arithmetic, such as a bracket left open, leave a value of kind None,
            // which Call passes over when it gathers arguments.
            slot.Kind = ValueKind::None;
            slot.Number = 0.0;
            break;
        }
    }

    // Precedence -1 lies below every operator's, and the flag stops reductions at this entry, so
    // operators inside the call's brackets never reach those before the call.
    void PushCall(const std::shared_ptr<IExpressionFunction>& function) { Operators.push_back({0, -1, function, 1}); }

    // The position of the function's facts, added on its first call.
    std::size_t FactsOf(IExpressionFunction* function) {
        // A linear search by address. The addresses stay valid because the solver's own tables and
        // TokenFunctions hold shared pointers to the functions.
        for (std::size_t i = 0; i < Facts.size(); ++i)
            if (Facts[i].Function == function)
                return i;
        // Cast and Typed keep their defaults here; Apply fills them when the function is first
        // invoked.
        Facts.push_back({function, function->GetKind(), function->GetArgumentCount(), function->IsShapeFunction()});
        return Facts.size() - 1;
    }

    void Push(double value) { Values.push_back(ExpressionValue::FromNumber(value)); }
    // Positions are stored as numbers, not as Integer values, so a function that reads texts sees
    // position 2 as "2.000000".
    void Push(std::int32_t position) { Push(static_cast<double>(position)); }
    void Push(std::int64_t value) { Values.push_back(ExpressionValue::FromInteger(value)); }
    void Push(std::string text) { Values.push_back(ExpressionValue::FromText(std::move(text))); }
    template <class T>
    void PushList(const std::vector<T>& list, bool usesReference) {
        // Checked before any element is pushed and summed over the whole run: two lists of 1000000
        // elements just fit, and one element more throws std::length_error.
        Produced += static_cast<std::int64_t>(list.size());
        if (Produced > MaxRunElements)
            throw std::length_error(
                Core::StringFormat("The expression makes more than %lld list elements (MaxRunElements)!",
                                   static_cast<long long>(MaxRunElements)));
        for (const auto element : list)
            Push(static_cast<double>(element));
        // Only kinds that were handed a reference come here with the flag set, and their handlers
        // have tested it for null, so the stack cannot be empty.
        if (usesReference)
            References.pop_back();
        // Stored as a number of commas, one less than the elements, to match what Operate counts
        // between brackets. Three elements give 2, and an empty list gives -1, which Call turns
        // back into 0.
        Counts.push_back(static_cast<std::int32_t>(std::ssize(list) - 1));
    }

    // Takes one sign, bracket or comma and does all reductions it allows. Operands never come
    // here; RunTokens pushes them directly.
    void Operate(char symbol);
    void Call(std::int32_t count);

    struct Frame;
    struct Handler;
    static const Handler& HandlerOf(std::int32_t kind);
};

void ExpressionSolver::Run::Operate(char symbol) {
    if (symbol == '(') {
        Operators.push_back({'(', -1, nullptr, 0});
        return;
    }
    if (symbol == ')') {
        // Counts commas, not arguments: Max(1+2,3) reduces the plus when the comma arrives, then
        // finds one comma here and calls with count 1, which Call reads as two arguments.
        std::int32_t count = 0;
        // Stops at the opening bracket, or at a pending call that has none.
        while (!Operators.empty() && Operators.back().Symbol != '(' && Operators.back().IsFunction == 0) {
            if (Operators.back().Symbol == ',') {
                Operators.pop_back();
                ++count;
            } else
                ApplyTopOperator();
        }
        if (!Operators.empty() && Operators.back().Symbol == '(' && Operators.back().IsFunction == 0)
            Operators.pop_back();
        // A list made just before decides the count, because its elements have no commas in the
        // text. For Sum(Array(3,5)) with three elements made, the inner call leaves 2 in Counts,
        // so the outer bracket passes 2 and Sum takes all three.
        if (!Counts.empty()) {
            count = Counts.back();
            Counts.pop_back();
        }
        // After the bracket is gone, a function entry on top means the brackets were its argument
        // list; otherwise they only grouped, and the value inside stays as it is.
        if (!Operators.empty() && Operators.back().IsFunction == 1)
            Call(count);
        return;
    }
    // A higher number binds tighter. The opening bracket's -1 is below all of them, so no
    // reduction crosses it.
    std::int32_t precedence = 0;
    switch (symbol) {
    case ',': precedence = 0; break;
    case '+':
    case '-': precedence = 2; break;
    case '*':
    case '/': precedence = 3; break;
    case NegationSymbol: precedence = 5; break;
    default: precedence = 4; break;
    }
    // A sign is a prefix: it reduces nothing before it, and a power after it binds
    // tighter (-2^2 is -4), while every other operator applies it first.
    const auto waits = [&](const OperatorEntry& top) { return symbol == '^' && top.Symbol == NegationSymbol; };
    // Equal precedence reduces first, so operators group to the left: 8-3-2 is 3, and 2^3^2 is 64.
    // In 1+2*3 the '*' finds a weaker '+' and waits on top of it. The comma test matters when
    // another comma arrives: without it, the second comma of Max(1,2,3) would apply the first one
    // as an operator.
    while (symbol != NegationSymbol && !Operators.empty() && Operators.back().Precedence >= precedence &&
           Operators.back().Symbol != ',' && Operators.back().IsFunction == 0 && !waits(Operators.back()))
        ApplyTopOperator();
    Operators.push_back({symbol, precedence, nullptr, 0});
}

// One call of a function: its arguments in source order (numbers, and the texts of the
// kinds that read texts) and what the handlers of the kinds share.
struct ExpressionSolver::Run::Frame {
    Run& run;
    IExpressionFunction* function;
    // A position rather than a pointer, since Facts may grow and move its elements.
    std::size_t factsAt;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    // The function reference handed to the kinds that take one, or null.
    IExpressionFunction* reference;

    // The name only for messages: no copy on the way of a successful call.
    std::string Name() const { return function->GetName(); }

    // Logs and pushes nothing, as the other checks of this struct do: a refused call leaves no
    // value behind, and evaluation goes on without it.
    void Invalid() const {
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Invalid implementation type!", Name());
    }

    // Needed because EvaluateWithoutShape runs with a null shape. Handlers that pass the shape on
    // as a required argument must ask this first.
    bool ShapeMissing() const {
        if (run.Shape != nullptr)
            return false;
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Shape is NULL!", Name());
        return true;
    }

    // A call never reads arguments that were not collected.
    bool TooFew(std::size_t collected, std::size_t needed, const char* what) const {
        if (collected >= needed)
            return false;
        LogFailure(OperateName, __LINE__, "Cannot evaluate function [%s]! Not enough %s arguments (%d)!", Name(), what,
                   static_cast<int>(collected));
        return true;
    }
    bool TextsMissing(std::size_t needed) const { return TooFew(texts.size(), needed, "string"); }
    bool NumbersMissing(std::size_t needed) const { return TooFew(numbers.size(), needed, "number"); }

    // Calls the implementation of kind K and pushes its result; a list result of a
    // kind that takes a function reference uses that reference up.
    template <FunctionKind K, class... Arguments>
    void Apply(Arguments&&... arguments) {
        // The dynamic_cast is paid once per function and solver. A null outcome is remembered too,
        // so a function whose type does not fit its kind is reported on each call without another
        // cast.
        FunctionFacts& cached = run.Facts[factsAt];
        if (!cached.Cast) {
            cached.Typed = dynamic_cast<KindFunction<K>*>(function);
            cached.Cast = true;
        }
        // The void pointer must be cast back to exactly the type it was stored from. That holds
        // because a function's kind never changes and each slot of the handler table applies one
        // fixed K.
        auto* typed = static_cast<KindFunction<K>*>(cached.Typed);
        if (typed == nullptr) {
            Invalid();
            return;
        }
        // The typed pointer is already copied out, so the reference to the cached facts is no
        // longer needed if the implementation starts another run that adds facts.
        auto result = typed->Invoke(arguments...);
        // The one list kind that takes a count and a number has no function reference. Popping for
        // it would remove one that belongs to an enclosing call.
        if constexpr (IsList<decltype(result)>)
            run.PushList(result, K != FunctionKind::NumbersFromCountAndNumber);
        else
            run.Push(std::move(result));
    }
};

// What a call of one function kind takes off the stack and does with it.
struct ExpressionSolver::Run::Handler {
    // The values taken: -1 for the call's own count (at least the function's argument count).
    std::int32_t values = -1;
    // Whether numbers are also rendered as texts for it.
    bool texts = false;
    // A plain function pointer filled from lambdas without captures, which lets the whole table be
    // built at compile time. Slots left alone report an invalid type.
    void (*invoke)(Frame&) = [](Frame& f) { f.Invalid(); };
};

// The handler of a kind code; kinds without an implementation type report that.
const ExpressionSolver::Run::Handler& ExpressionSolver::Run::HandlerOf(std::int32_t kind) {
    // The index is the kind code, from 0 to 22. A new kind needs a larger array here as well as
    // its own slot.
    static constexpr std::array<Handler, 23> table = [] {
        using enum FunctionKind;
        std::array<Handler, 23> handlers{};
        // No function of these kinds has an implementation type.
        const auto none = [](Frame& f) {
            if (!f.ShapeMissing())
                f.Invalid();
        };
        handlers[1] = {0, false, none};
        handlers[13] = {0, false, none};
        handlers[2].invoke = [](Frame& f) {
            if (!f.ShapeMissing())
                f.Apply<NumberFromShape>(f.run.Shape);
        };
        handlers[3].invoke = [](Frame& f) {
            if (!f.NumbersMissing(1))
                f.Apply<NumberFromNumber>(f.numbers[0]);
        };
        handlers[4].invoke = [](Frame& f) { f.Apply<PositionFromNumbers>(f.numbers); };
        handlers[5].invoke = [](Frame& f) { f.Apply<NumberFromNumbers>(f.numbers); };
        // A fixed number of values overrides the comma count, so only the two on top are taken,
        // however many were written.
        handlers[6] = {2, false, [](Frame& f) {
                           if (!f.NumbersMissing(2))
                               f.Apply<NumbersFromCountAndNumber>(ToInt32(f.numbers[0]), f.numbers[1]);
                       }};
        // The function argument is no value but sits in References, so a call written with two
        // arguments takes one value. Without a reference the call gives nothing and logs nothing.
        handlers[7] = {1, false, [](Frame& f) {
                           if (f.reference != nullptr && !f.NumbersMissing(1))
                               f.Apply<NumbersFromCountAndFunction>(ToInt32(f.numbers[0]), f.reference, f.run.Shape);
                       }};
        handlers[8] = {2, false, [](Frame& f) {
                           if (f.reference != nullptr && !f.NumbersMissing(2))
                               f.Apply<NumbersFromRangeAndFunction>(ToInt32(f.numbers[0]), ToInt32(f.numbers[1]),
                                                                    f.reference, f.run.Shape);
                       }};
        handlers[9] = {4, true, [](Frame& f) {
                           if (f.reference != nullptr && !f.texts.empty() && !f.NumbersMissing(3))
                               f.Apply<PositionsFromRangeAndCondition>(ToInt32(f.numbers[0]), ToInt32(f.numbers[1]),
                                                                       f.texts[0], f.numbers[2], f.reference,
                                                                       f.run.Shape);
                       }};
        handlers[10] = {3, false, [](Frame& f) {
                            if (f.reference != nullptr && !f.NumbersMissing(3))
                                f.Apply<NumbersFromLoopAndFunction>(f.numbers[0], f.numbers[1], f.numbers[2],
                                                                    f.reference);
                        }};
        handlers[11].invoke = [](Frame& f) {
            if (!f.ShapeMissing() && !f.NumbersMissing(1))
                f.Apply<NumberFromPositionAndShape>(ToInt32(f.numbers[0]), f.run.Shape);
        };
        handlers[12].invoke = [](Frame& f) {
            if (!f.NumbersMissing(2))
                f.Apply<NumberFromTwoNumbers>(f.numbers[0], f.numbers[1]);
        };
        handlers[14].invoke = [](Frame& f) {
            if (!f.ShapeMissing())
                f.Apply<IntegerFromShape>(f.run.Shape);
        };
        handlers[15] = {-1, true, [](Frame& f) {
                            if (!f.TextsMissing(1))
                                f.Apply<IntegerFromText>(f.texts[0]);
                        }};
        handlers[16] = {-1, true, [](Frame& f) {
                            if (!f.TextsMissing(2))
                                f.Apply<IntegerFromTwoTexts>(f.texts[0], f.texts[1]);
                        }};
        handlers[17].texts = true;
        handlers[18] = {0, true, [](Frame& f) {
                            if (!f.ShapeMissing())
                                f.Apply<TextFromNothing>();
                        }};
        handlers[19] = {-1, true, [](Frame& f) { f.Apply<TextFromTexts>(f.texts); }};
        handlers[20] = {-1, true, [](Frame& f) {
                            if (!f.TextsMissing(1))
                                f.Apply<TextFromText>(f.texts[0]);
                        }};
        // The first text is the source and the two numbers are the range. Numbers are rendered as
        // texts too, so ("abc", 1, 2) arrives as three texts and two numbers, and only texts[0] is
        // used as a text.
        handlers[21] = {-1, true, [](Frame& f) {
                            if (f.texts.empty() || f.numbers.size() < 2)
                                f.TextsMissing(std::numeric_limits<std::size_t>::max());
                            else
                                f.Apply<TextFromTextAndRange>(f.texts[0], ToInt32(f.numbers[0]), ToInt32(f.numbers[1]));
                        }};
        handlers[22] = {-1, true, [](Frame& f) {
                            if (!f.TextsMissing(1)) {
                                // The first text is what is looked for and the rest are
                                // candidates: ("b", "a", "b") compares "b" with a list of two.
                                // TextsMissing(1) has made sure that begin() + 1 exists.
                                std::vector<std::string> candidates(f.texts.begin() + 1, f.texts.end());
                                f.Apply<IntegerFromTextAndTexts>(f.texts[0], candidates);
                            }
                        }};
        return handlers;
    }();
    // Codes outside the table, negative ones included, get a handler that only reports the invalid
    // type.
    static constexpr Handler unknown{};
    return kind >= 0 && kind < static_cast<std::int32_t>(table.size()) ? table[static_cast<std::size_t>(kind)]
                                                                       : unknown;
}

// Takes the arguments off the value list, invokes the handler and removes the call's entry. The
// count is the number of commas, or what a list left in Counts.
void ExpressionSolver::Run::Call(std::int32_t count) {
    // The entry stays on the stack until the call is done, and holds the function.
    IExpressionFunction* const function = Operators.back().Function.get();
    const std::size_t factsAt = FactsOf(function);
    // A copy, because the implementation may start a nested run that makes Facts grow.
    const FunctionFacts facts = Facts[factsAt];
    const std::int32_t kind = facts.Kind;
    const Handler& handler = HandlerOf(kind);
    // Commas plus one gives the written arguments, but empty brackets also have no comma, so the
    // function's own count sets the minimum. A call with one number has count 0 and takes max(1,
    // 1) = 1.
    std::int64_t n = handler.values >= 0
                         ? handler.values
                         : std::max<std::int64_t>(static_cast<std::int64_t>(count) + 1, facts.ArgumentCount);
    // The declared count includes the shape, which never lies on the value stack. A measure with
    // only the shape parameter gets max(1, 1) - 1 = 0 values, and one with a position and the
    // shape gets max(1, 2) - 1 = 1.
    if (facts.Shape)
        n = std::max<std::int64_t>(n - 1, 0);
    const auto size = static_cast<std::int64_t>(Values.size());
    // This test keeps Values.end() - n below inside the list.
    if (size < n || size < count) {
        LogFailure(OperateName, __LINE__, "Expression function error!");
        return;
    }

    // The arguments in source order: numbers and texts of the n values on top.
    // Texts are rendered only for the kinds that read them.
    Frame frame{*this, function, factsAt, {}, {}, References.empty() ? nullptr : References.back().get()};
    // Numbers and texts are gathered separately, so positions in one list do not match those in
    // the other, and either may hold fewer than n elements. That is why the handlers check the
    // sizes again.
    for (auto it = Values.end() - n; it != Values.end(); ++it) {
        switch (it->Kind) {
        case ValueKind::Number:
            frame.numbers.push_back(it->Number);
            if (handler.texts)
                frame.texts.push_back(Core::StringFormat("%f", it->Number));
            break;
        case ValueKind::Integer:
            frame.numbers.push_back(static_cast<double>(it->Integer));
            if (handler.texts)
                frame.texts.push_back(std::to_string(it->Integer));
            break;
        // The text can be moved out because the value is erased right after the loop.
        case ValueKind::Text: frame.texts.push_back(std::move(it->Text)); break;
        case ValueKind::None: break;
        }
    }
    // The arguments go before the call runs, so its result lands exactly where they stood.
    Values.erase(Values.end() - n, Values.end());
    handler.invoke(frame);
    // Popped last: until here this entry helps to keep the function alive while the raw pointer is
    // in use.
    Operators.pop_back();
}

// Binds a run to its stacks and executes the tokens. It does not check the compiled text, so
// callers go through CompiledError first.
Core::Ptr<Core::IErrorCode> ExpressionSolver::Start(ZR::Interfaces::IShapeObject* shape,
                                                    std::vector<ExpressionValue>& values, bool control,
                                                    const std::vector<ZR::Interfaces::IAttributeHeader*>* attributes,
                                                    const std::vector<std::int32_t>* columns) {
    // The solver's stacks serve every run but one started from inside a run.
    if (Running) {
        // The outer run still holds references to the member stacks, so a nested run works on
        // stacks of its own; only Facts is shared.
        std::vector<OperatorEntry> operators;
        std::vector<std::int32_t> counts;
        std::vector<std::shared_ptr<IExpressionFunction>> references;
        Run run{shape, values, operators, counts, references, Facts, attributes, columns};
        return RunTokens(run, control);
    }
    struct Scope {
        ExpressionSolver& Solver;
        explicit Scope(ExpressionSolver& solver) : Solver(solver) {
            Solver.Running = true;
            Solver.Operators.clear();
            Solver.Counts.clear();
            Solver.References.clear();
        }
        // Also runs when an exception leaves the run. Otherwise Running would stay set and later
        // runs would be treated as nested. Clearing releases the function pointers but keeps the
        // capacity.
        ~Scope() {
            Solver.Running = false;
            Solver.Operators.clear();
            Solver.References.clear();
        }
    } scope(*this);
    Run run{shape, values, Operators, Counts, References, Facts, attributes, columns};
    return RunTokens(run, control);
}

// Executes each token once, in order. The stacks must be empty at the start, and a null result
// means success. On an error, values pushed so far stay in the list.
Core::Ptr<Core::IErrorCode> ExpressionSolver::RunTokens(Run& run, bool control) {
    for (std::size_t k = 0; k < Tokens.size(); ++k) {
        // Not const, because the identifier case below may change the token's kind.
        ExpressionToken& token = Tokens[k];
        switch (token.Kind) {
        case TokenKind::Number: run.Push(TokenNumbers[k]); break;
        // Quoted text is first tried as an attribute name, so "Width" gives the attribute's value
        // on a layer that has one and the text Width itself on others. Without a shape it is
        // always plain text.
        case TokenKind::QuotedText: {
            const auto value =
                run.Shape != nullptr ? ReadAttribute(run.Shape, token.Text) : std::optional<::Data::Variant>();
            if (!value)
                run.Push(token.Text);
            else
                AppendAttributeValue(*value, !control, run.Values);
            break;
        }
        case TokenKind::Identifier: {
            // Evaluate's pre-scan has found every identifier among the attributes.
            if (run.Columns != nullptr && (*run.Columns)[k] >= 0) {
                // The cast relies on Evaluate2 passing columns only after it has checked the
                // shape's exact type.
                const auto& slots = static_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl*>(run.Shape)->Values;
                const auto column = static_cast<std::size_t>((*run.Columns)[k]);
                // A shape may hold fewer slots than the table has columns. The attribute read
                // below then answers instead.
                if (column < slots.size()) {
                    AppendAttributeValue(slots[column].Value, !control, run.Values);
                    break;
                }
            }
            if (run.Attributes != nullptr) {
                AppendAttributeValue(ReadAttribute(run.Shape, (*run.Attributes)[k]), !control, run.Values);
                break;
            }
            // Reached when no attributes were given, as in a Control run: the name is looked up on
            // the layer each time, and an attribute wins over a function alias of the same name.
            if (const auto value = ReadAttribute(run.Shape, token.Text)) {
                AppendAttributeValue(*value, !control, run.Values);
                break;
            }
            const auto found = AliasTable.find(token.Text);
            if (found == AliasTable.end() || !found->second)
                return Error(Core::StringFormat("Invalid token name [%s], function doesn't exist!", token.Text));
            // A function named without brackets is called from now on.
            token.Kind = TokenKind::FunctionCall;
            // The function must be stored along with the new kind, since the call case reads it
            // from here. The change outlasts this run: later runs, over other shapes too, treat
            // the token as a call.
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
        // Operators are single characters, so the first one identifies the token.
        case TokenKind::Separator: run.Operate(token.Text.empty() ? '\0' : token.Text.front()); break;
        }
    }
    // Applies what still waits, from the top down: for 1+2*3 first 2*3 = 6, then 1+6 = 7.
    while (!run.Operators.empty())
        run.ApplyTopOperator();
    return nullptr;
}

Core::Ptr<Core::IErrorCode> ExpressionSolver::CompiledError() const {
    // The bracket and function check was made once at compilation and takes precedence over text
    // faults.
    if (CheckError)
        return CheckError;
    return CheckText();
}

// Works in three steps: reject compile faults, resolve all identifiers, then run. An unknown name
// is therefore reported before any value is appended.
Core::Ptr<Core::IErrorCode> ExpressionSolver::Evaluate2(ZR::Interfaces::IShapeObject* shape,
                                                        std::vector<ExpressionValue>& values) {
    if (shape == nullptr)
        return Error("pShapeObject is nullptr");
    const Core::Ptr<ZR::Interfaces::IShapeObject> hold(shape);
    if (auto error = CompiledError())
        return error;
    // A run started from inside a run finds its own attributes.
    std::vector<ZR::Interfaces::IAttributeHeader*> nested;
    // The outer run reads TokenAttributes and TokenColumns through pointers, so a nested run must
    // not overwrite them.
    std::vector<ZR::Interfaces::IAttributeHeader*>& attributes = Running ? nested : TokenAttributes;
    std::vector<std::int32_t> nestedColumns;
    std::vector<std::int32_t>& columns = Running ? nestedColumns : TokenColumns;
    // Both lists run parallel to Tokens, with one element per token whatever its kind, so that k
    // indexes all of them.
    attributes.assign(Tokens.size(), nullptr);
    columns.assign(Tokens.size(), -1);
    ZR::Interfaces::IShapeHeader* header = nullptr;
    const ZR::Spatial::Shape::impl::AttributeObject* table = nullptr;
    bool cached = false;
    bool sameClasses = false;
    bool missing = false;
    std::size_t operands = 0;
    for (std::size_t k = 0; k < Tokens.size(); ++k) {
        switch (Tokens[k].Kind) {
        case TokenKind::Identifier:
            // The header is fetched at the first identifier only, so an expression such as 2*3
            // does not need the shape to have one.
            if (header == nullptr) {
                header = HeaderOf(shape);
                table = TableOf(header);
                // The attributes found on an unchanged table hold; the name is checked
                // again when the lower case may differ in another locale.
                cached = table != nullptr && table == CachedTable && table->GetRevision() == CachedRevision;
                sameClasses = cached && !CachedClasses.empty() && CharacterClasses() == CachedClasses;
            }
            // A column is taken over only together with its cached attribute. When a name has to
            // be looked up afresh, the column stays -1 and the run reads through the attribute.
            if (cached && CachedAttributes[k] != nullptr &&
                (sameClasses || IsNamed(CachedAttributes[k], Tokens[k].Text))) {
                attributes[k] = CachedAttributes[k];
                columns[k] = CachedColumns[k];
            } else
                attributes[k] = NamedAttribute(header, Tokens[k].Text);
            if (attributes[k] == nullptr)
                missing = true;
            ++operands;
            break;
        case TokenKind::Number:
        case TokenKind::FunctionCall:
        case TokenKind::QuotedText: ++operands; break;
        default: break;
        }
    }
    // Catches texts made of signs or brackets alone, which would otherwise run on missing values
    // read as 0.
    if (operands == 0)
        return Error(Core::StringFormat("Bad Expression [%s]: Expression has 0 operators!", Text));
    if (missing)
        return Error("Error validating expression on shape!");
    // Stored only once all names are found, and never from a nested run. The columns go into the
    // cache but not into this run's list, so the first run over a table reads through attributes
    // and the following ones by column.
    if (table != nullptr && !cached && !Running) {
        CachedTable = table;
        CachedRevision = table->GetRevision();
        CachedAttributes = attributes;
        CachedClasses = CharacterClasses();
        CachedColumns.assign(Tokens.size(), -1);
        for (std::size_t k = 0; k < Tokens.size(); ++k)
            if (attributes[k] != nullptr)
                CachedColumns[k] = table->IndexOf(table->ResolveHeaderObject(attributes[k]));
    }
    // The layer's own shapes are read at the columns found; other shapes through their interface.
    const bool own = table != nullptr && typeid(*shape) == typeid(ZR::Spatial::Shape::impl::ShapeObjectImpl);
    return Start(shape, values, false, &attributes, own ? &columns : nullptr);
}

Core::Ptr<Core::IErrorCode> ExpressionSolver::EvaluateWithoutShape(std::vector<ExpressionValue>& values) {
    if (auto error = CompiledError())
        return error;
    std::size_t operands = 0;
    for (const ExpressionToken& token : Tokens) {
        switch (token.Kind) {
        case TokenKind::Identifier:
            // Refused before the run starts, so the list is untouched and the identifier case of
            // RunTokens never sees a null shape.
            return Error("Variable " + token.Text + " does not have any shape header associated with!");
        case TokenKind::Number:
        case TokenKind::FunctionCall:
        case TokenKind::QuotedText: ++operands; break;
        default: break;
        }
    }
    if (operands == 0)
        return Error(Core::StringFormat("Bad Expression [%s]: Expression has 0 operators!", Text));
    return Start(nullptr, values, false, nullptr);
}

// Skips Evaluate2's search for identifiers and keeps no attribute cache, so names are resolved as
// the tokens run. That also lets a bare name stand for a function alias, which Evaluate2 refuses
// unless the token has already become a call.
Core::Ptr<Core::IErrorCode> ExpressionSolver::Control2(ZR::Interfaces::IShapeObject* shape, double* result) {
    if (shape == nullptr)
        return Error("pShapeObject is nullptr");
    const Core::Ptr<ZR::Interfaces::IShapeObject> hold(shape);
    if (auto error = CompiledError())
        return error;
    std::vector<ExpressionValue> values;
    try {
        if (auto error = Start(shape, values, true, nullptr))
            return error;
    } catch (const std::exception& e) {
        ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer();
        if (layer == nullptr)
            throw std::runtime_error("Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended "
                                     "before this ShapeObject");
        const char* name = layer->GetName();
        LogFailure("ZR::Data::ExpressionSolver::impl::ExpressionSolver::Control2", __LINE__,
                   "Invalid data! Layer: %s, Shape: %d [%s]", name != nullptr ? name : "",
                   static_cast<int>(layer->IndexOf(shape)), e.what());
    }
    // There is no count of operands beforehand here, so an expression that yields nothing is
    // recognised by its empty list.
    if (values.empty())
        return Error("Result yielded without any operands left. No result is available.");
    // The result pointer may be null, and then the expression is only run. A text as last value
    // gives 0, because its Number is never set.
    if (result != nullptr)
        *result = values.back().Number;
    return nullptr;
}

namespace {

// The error of a run as a logged failure, success when there is none.
Platform::Logger::AppResult Reported(const char* function, std::int32_t line,
                                     const Core::Ptr<Core::IErrorCode>& error) {
    if (!error)
        return Platform::Logger::AppResult(true);
    // The message goes in as an argument of "%s", so percent signs from the expression text are
    // not read as format directives. It is built from pointer and length and needs no terminator.
    return Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, line, "%s",
                                       std::string(error->GetMessage(), error->GetLength()));
}

} // namespace

Platform::Logger::AppResult ExpressionSolver::Evaluate(ZR::Interfaces::IShapeObject* shape,
                                                       std::vector<ExpressionValue>& values) {
    // The line number is taken here rather than in Reported, so the log names the entry point that
    // was called.
    return Reported("ZR::Data::ExpressionSolver::impl::ExpressionSolver::Evaluate", __LINE__, Evaluate2(shape, values));
}

ExpressionEvaluation ExpressionSolver::EvaluateToValues(ZR::Interfaces::IShapeObject* shape) {
    ExpressionEvaluation evaluation;
    std::vector<ExpressionValue> values;
    evaluation.Error = Evaluate2(shape, values);
    // Values are handed over only on success. A run that fails midway leaves some in the local
    // list, and these are dropped.
    if (!evaluation.Error)
        evaluation.Values = std::move(values);
    return evaluation;
}

Platform::Logger::AppResult ExpressionSolver::Control(ZR::Interfaces::IShapeObject* shape, double* result) {
    return Reported("ZR::Data::ExpressionSolver::impl::ExpressionSolver::Control", __LINE__, Control2(shape, result));
}

} // namespace ZR::Data::ExpressionSolver::impl
