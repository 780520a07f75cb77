// The function registry: names, kinds, geometry lists and registration.
#include <Core/StringFunctions.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunctionImplementator.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

#include "ExpressionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ZR::Data::ExpressionSolver::impl;

namespace {

// One expected row of the registry. Types is compared in order, so {3, 2} for Perimeter and {2, 3}
// for SegmentLength are different expectations.
struct Registered {
    const char* Name;
    std::int32_t Kind;
    std::vector<std::int32_t> Types;
    bool Shape;
};

// The built-in functions with their kinds, geometry lists and shape flags.
const std::vector<Registered> BuiltIns = {
    {"Min", 5, {1, 2, 3}, false},
    {"Max", 5, {1, 2, 3}, false},
    {"MinIndex", 4, {1, 2, 3}, false},
    {"MaxIndex", 4, {1, 2, 3}, false},
    {"Abs", 3, {1, 2, 3}, false},
    {"Sin", 3, {1, 2, 3}, false},
    {"Cos", 3, {1, 2, 3}, false},
    {"Tan", 3, {1, 2, 3}, false},
    {"Asin", 3, {1, 2, 3}, false},
    {"Acos", 3, {1, 2, 3}, false},
    {"Atan", 12, {1, 2, 3}, false},
    {"Sqrt", 3, {1, 2, 3}, false},
    {"Ln", 3, {1, 2, 3}, false},
    {"Log", 3, {1, 2, 3}, false},
    {"Avg", 5, {1, 2, 3}, false},
    {"Sum", 5, {1, 2, 3}, false},
    {"Mul", 5, {1, 2, 3}, false},
    {"Identity", 3, {1, 2, 3}, false},
    {"Array", 6, {1, 2, 3}, false},
    {"ForEach", 7, {1, 2, 3}, false},
    {"Range", 8, {1, 2, 3}, false},
    {"ForLoop", 10, {1, 2, 3}, false},
    {"Where", 9, {1, 2, 3}, false},
    {"Index", 14, {1, 2, 3}, true},
    {"NextFeatureId", 14, {1, 2, 3}, true},
    {"CountPoints", 2, {1, 2, 3}, true},
    {"CountParts", 2, {1, 2, 3}, true},
    {"Area", 2, {3}, true},
    {"Perimeter", 2, {3, 2}, true},
    {"SegmentLength", 11, {2, 3}, true},
    {"CountSegments", 2, {2, 3}, true},
    {"X", 11, {1, 2, 3}, true},
    {"Y", 11, {1, 2, 3}, true},
    {"Z", 11, {1, 2, 3}, true},
    {"SnapCheck", 2, {1, 2, 3}, true},
    {"Closest", 11, {1, 2, 3}, true},
    {"ClosestSelf", 11, {1, 2, 3}, true},
    {"IsSnapped", 11, {1, 2, 3}, true},
    {"LineIntersection", 2, {1, 2, 3}, true},
    {"DistanceToClosestObject", 2, {1, 2, 3}, true},
    {"SegmentInclineDegrees", 11, {2, 3}, true},
    {"String.Length", 15, {1, 2, 3}, false},
    {"String.ToLower", 20, {1, 2, 3}, false},
    {"String.ToUpper", 20, {1, 2, 3}, false},
    {"String.Reverse", 20, {1, 2, 3}, false},
    {"String.Concat", 19, {1, 2, 3}, false},
    {"String.Substring", 21, {1, 2, 3}, false},
    {"String.Compare", 16, {1, 2, 3}, false},
    {"String.CompareNoCase", 16, {1, 2, 3}, false},
    {"String.Equals", 16, {1, 2, 3}, false},
    {"String.Contains", 16, {1, 2, 3}, false},
    {"String.ContainsNoCase", 16, {1, 2, 3}, false},
    {"String.ContainsAny", 22, {1, 2, 3}, false},
    {"DateTime.Now", 18, {1, 2, 3}, false},
    {"Uuid->New", 18, {1, 2, 3}, false},
};

// Parameters of each kind's signature.
std::int32_t SignatureLength(std::int32_t kind) {
    // Counts the parameters of the implementation, which need not equal the values written in an
    // expression: Closest(0) writes one value, yet its kind 11 has two parameters. The written
    // count is checked separately through ExpressionArgumentCountOf.
    switch (kind) {
    case 1:
    case 13:
    case 18: return 0;
    case 6:
    case 11:
    case 12:
    case 16:
    case 22: return 2;
    case 7:
    case 21: return 3;
    case 8:
    case 10: return 4;
    case 9: return 6;
    // Covers the remaining kinds of the table, such as 2, 3, 5 and 20. A new kind lands here too,
    // so one with another parameter count needs its own case.
    default: return 1;
    }
}

} // namespace

// Comparing the sizes as well as each row catches both a missing function and one that was added
// without a row in the table.
TEST(ExpressionRegistry, EveryBuiltInFunctionWithItsKindAndGeometryList) {
    // The registry is one shared instance, and a later test adds functions to it. The counts of 55
    // hold only before that, so this test has to run first.
    const auto& registry = ExpressionFunctionImplementator::Instance();
    EXPECT_EQ(BuiltIns.size(), 55u);
    EXPECT_EQ(registry.GetNameTable().size(), 55u);
    EXPECT_EQ(registry.GetAliasTable().size(), 55u);
    std::size_t shapeFunctions = 0;
    for (const Registered& expected : BuiltIns) {
        SCOPED_TRACE(expected.Name);
        const auto function = registry.Find(expected.Name);
        // Ends the test on a missing name, since the pointer is used right below.
        ASSERT_TRUE(function);
        // The name table and Find must give the same object, not merely an equal one.
        EXPECT_EQ(registry.GetNameTable().at(expected.Name), function);
        EXPECT_EQ(function->GetName(), expected.Name);
        EXPECT_EQ(function->GetKind(), expected.Kind);
        EXPECT_EQ(function->IsShapeFunction(), expected.Shape);
        shapeFunctions += expected.Shape ? 1 : 0;
        EXPECT_EQ(function->GetArgumentCount(), SignatureLength(expected.Kind));
        EXPECT_EQ(function->GetExpressionArgumentCount(), ExpressionArgumentCountOf(expected.Kind));
        // Starts empty because GetGeometryTypes appends to what it is given.
        std::vector<std::int32_t> types;
        EXPECT_EQ(function->GetGeometryTypes(types), static_cast<std::int32_t>(expected.Types.size()));
        EXPECT_EQ(types, expected.Types);
        // The entry already present shows that a function without aliases leaves the vector alone,
        // and that the 0 returned is not the vector's size.
        std::vector<std::string> aliases{"kept"};
        EXPECT_EQ(function->GetAliases(aliases), 0);
        EXPECT_EQ(aliases, std::vector<std::string>{"kept"});
        // Codes are compared exactly: no function takes 0, multi codes or flagged codes.
        for (std::int32_t code : {0, 4, 5, 6, 0x1001, 0x1002, 0x1003, 0x2003, 0x3003})
            EXPECT_FALSE(function->SupportsGeometryType(code)) << code;
        // The codes 1, 2 and 3 must be supported exactly when they are in the function's list:
        // Area accepts 3 and refuses 1 and 2.
        for (std::int32_t code : {1, 2, 3})
            EXPECT_EQ(function->SupportsGeometryType(code),
                      std::find(expected.Types.begin(), expected.Types.end(), code) != expected.Types.end());
        EXPECT_TRUE(function->MatchesName(Core::ToLower(std::string(expected.Name)).c_str()));
    }
    EXPECT_EQ(shapeFunctions, 18u);
}

// The two ways to compare names differ. Find takes the exact spelling, so other letter case or a
// trailing blank misses, while MatchesName ignores case but still needs the whole name.
TEST(ExpressionRegistry, LookupIsExactWhileMatchesNameIgnoresCase) {
    const auto& registry = ExpressionFunctionImplementator::Instance();
    const auto sine = registry.Find("Sin");
    ASSERT_TRUE(sine);
    EXPECT_FALSE(registry.Find("sin"));
    EXPECT_FALSE(registry.Find("Sin "));
    EXPECT_TRUE(sine->MatchesName("sin"));
    EXPECT_TRUE(sine->MatchesName("SIN"));
    EXPECT_FALSE(sine->MatchesName("sine"));
    // A null name is answered with false, so callers need no check of their own.
    EXPECT_FALSE(sine->MatchesName(nullptr));

    // The 7 stays in front and the two types of Perimeter follow it. The 3 returned is the size of
    // the whole vector, not the number of types added.
    std::vector<std::int32_t> types{7};
    EXPECT_EQ(registry.Find("Perimeter")->GetGeometryTypes(types), 3);
    EXPECT_EQ(types, (std::vector<std::int32_t>{7, 3, 2}));
}

// Functions registered here stay in the shared registry for the rest of the process, since nothing
// removes them again.
TEST(ExpressionRegistry, RegisteredFunctionsReachSolversBuiltAfterwards) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    // Built before the registration on purpose: the name is unknown to it, and it must remain
    // unknown afterwards.
    ExpressionSolver before("Twice(4)");
    // The template argument fixes the signature of the callable, while the constructor argument is
    // the kind the function reports. Here they agree; the function Wrong below makes them differ.
    auto twice = std::make_shared<KindFunction<FunctionKind::NumberFromNumber>>("Twice", FunctionKind::NumberFromNumber,
                                                                                [](double x) { return 2 * x; });
    ASSERT_TRUE(ExpressionFunctionImplementator::Instance().Register(twice).Success);
    EXPECT_EQ(ExpressionFunctionImplementator::Instance().Find("Twice"), twice);
    // A null function is refused through the result and does not throw.
    EXPECT_FALSE(ExpressionFunctionImplementator::Instance().Register(nullptr).Success);

    // Twice(4) gives 8, and adding 1 makes 9, so the new function also works as an operand.
    ExpressionSolver after("Twice(4)+1");
    double result = 0;
    ASSERT_TRUE(after.Control(square.Shape, &result).Success);
    EXPECT_EQ(result, 9.0);
    // A solver keeps the tables it was built with.
    EXPECT_FALSE(before.Control(square.Shape, &result).Success);

    // A function registered with a kind that is not its signature's is refused at the call.
    auto wrong = std::make_shared<KindFunction<FunctionKind::NumberFromNumber>>(
        "Wrong", FunctionKind::NumberFromTwoNumbers, [](double x) { return x; });
    ExpressionFunctionImplementator::Instance().Register(wrong);
    ExpressionSolver mismatch("Wrong(1, 2)");
    std::vector<ExpressionValue> values;
    // The refused call is not reported as an error: Evaluate succeeds and adds no value. Callers
    // that need a number must check the count of values as well as Success.
    ASSERT_TRUE(mismatch.Evaluate(square.Shape, values).Success);
    EXPECT_TRUE(values.empty());

    // An empty implementation fails as a bad function call, which leaves Evaluate.
    auto empty = std::make_shared<KindFunction<FunctionKind::NumberFromNumber>>("Empty", FunctionKind::NumberFromNumber,
                                                                                nullptr);
    // Registration accepts a function without an implementation; the failure comes only when it is
    // called.
    ExpressionFunctionImplementator::Instance().Register(empty);
    ExpressionSolver call("Empty(1)");
    EXPECT_THROW(call.Evaluate(square.Shape, values), std::bad_function_call);
}

TEST(ExpressionRegistry, ClockAndIdentifierTexts) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    ExpressionSolver uuid("x");
    // The cast gives access to Invoke without going through an expression. It yields null if the
    // function was registered with another signature, hence the check that follows.
    const auto function = std::dynamic_pointer_cast<KindFunction<FunctionKind::TextFromNothing>>(
        ExpressionFunctionImplementator::Instance().Find("Uuid->New"));
    ASSERT_TRUE(function);
    const std::string first = function->Invoke();
    const std::string second = function->Invoke();
    EXPECT_NE(first, second);
    // 32 hexadecimal digits and four hyphens, in groups of 8, 4, 4, 4 and 12. The digits must be
    // lower case.
    ASSERT_EQ(first.size(), 36u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(first[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(first[i])) && !std::isupper(first[i])) << first;
    }

    // DateTime.Now takes no value even when one is written.
    ExpressionSolver now("DateTime.Now(5)");
    std::vector<ExpressionValue> values;
    ASSERT_TRUE(now.Evaluate(square.Shape, values).Success);
    // The written 5 is not consumed by the call, so it stays as the first value and the time text
    // comes after it.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Number, 5.0);
    ASSERT_EQ(values[1].Kind, ValueKind::Text);
    // The text changes with every run, so only its kind and length can be checked.
    EXPECT_EQ(values[1].Text.size(), 30u) << values[1].Text;
}

// Control changes the solver's own tokens: a bare name that matches a function becomes a call. The
// order of the steps matters, because Evaluate is meant to see the token only after that change.
TEST(ExpressionSolverState, IdentifierNamingAFunctionIsCalledFromThenOn) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    ExpressionSolver solver("CountParts");
    ASSERT_EQ(solver.GetTokens().front().Kind, TokenKind::Identifier);
    // Starts at -1 so that the variable is never read uninitialised; the test itself checks only
    // that the call succeeds.
    double result = -1;
    ASSERT_TRUE(solver.Control(square.Shape, &result).Success);
    EXPECT_EQ(solver.GetTokens().front().Kind, TokenKind::FunctionCall);
    // Now an operand of Evaluate's pre-scan, no longer an unknown attribute.
    std::vector<ExpressionValue> values;
    EXPECT_TRUE(solver.Evaluate(square.Shape, values).Success);
}

// A null shape is reported in the result, by Evaluate and Control alike, and nothing is thrown.
TEST(ExpressionSolverState, NullShapeAndAppendedValues) {
    ExpressionSolver solver("1+1");
    // Starts with one entry to show that Evaluate appends. A caller that reuses a vector has to
    // clear it first.
    std::vector<ExpressionValue> values{ExpressionValue::FromText("kept")};
    const auto result = solver.Evaluate(nullptr, values);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, "pShapeObject is nullptr");
    double number = 0;
    EXPECT_EQ(solver.Control(nullptr, &number).Message, "pShapeObject is nullptr");

    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    ASSERT_TRUE(solver.Evaluate(square.Shape, values).Success);
    // One entry from before plus the sum. The failed call with the null shape added nothing.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Text, "kept");
    EXPECT_EQ(values[1].Number, 2.0);

    // Returns the values in an object of their own instead of appending to a vector of the caller.
    // A null Error means success.
    const ExpressionEvaluation good = solver.EvaluateToValues(square.Shape);
    EXPECT_FALSE(good.Error);
    ASSERT_EQ(good.Values.size(), 1u);
    // No attribute or function has this name, so the evaluation fails. The error carries a general
    // message with code 0, and no values come with it.
    ExpressionSolver bad("Foo");
    const ExpressionEvaluation failed = bad.EvaluateToValues(square.Shape);
    ASSERT_TRUE(failed.Error);
    EXPECT_STREQ(failed.Error->GetMessage(), "Error validating expression on shape!");
    EXPECT_EQ(failed.Error->GetCode(), 0);
    EXPECT_TRUE(failed.Values.empty());
}

// One solver kept over shapes of several layers and over changes of a layer's columns
// reads what a solver made afresh reads.
TEST(ExpressionSolverState, AttributesFollowTheLayersAndTheirChanges) {
    ExpressionTests::Fixture first = ExpressionTests::MakeFixture("square");
    ExpressionTests::Fixture second = ExpressionTests::MakeFixture("line");
    const ::Data::Variant three(std::int32_t{3});
    // Gives the second shape a CODE that differs from the first shape's, so a value carried over
    // from the other layer would show in the sum.
    ASSERT_TRUE(second.Shape->SetAttributeValueByNameOrAlias("CODE", &three, nullptr));
    // The column CODE is written in lower case here, so the test also depends on attribute names
    // being found regardless of case.
    const std::string text = "HEIGHT*2+code";
    // This one solver lives through the whole test; anything it remembers about columns must not
    // survive a change of layer or of headers.
    ExpressionSolver kept(text);
    // Evaluates the same shape with the long-lived solver and with a new one, and expects equal
    // success, message and values. It returns the last number, or -1 on failure or without a
    // value, which no successful step here produces.
    const auto same = [&](ExpressionTests::Fixture& fixture, const char* step) -> double {
        SCOPED_TRACE(step);
        std::vector<ExpressionValue> keptValues;
        std::vector<ExpressionValue> freshValues;
        ExpressionSolver fresh(text);
        const auto keptResult = kept.Evaluate(fixture.Shape, keptValues);
        const auto freshResult = fresh.Evaluate(fixture.Shape, freshValues);
        EXPECT_EQ(keptResult.Success, freshResult.Success);
        EXPECT_EQ(keptResult.Message, freshResult.Message);
        EXPECT_EQ(keptValues.size(), freshValues.size());
        // EXPECT_EQ does not stop on a size mismatch, so the loop runs only over the entries both
        // lists have.
        for (std::size_t i = 0; i < std::min(keptValues.size(), freshValues.size()); ++i) {
            EXPECT_EQ(keptValues[i].Kind, freshValues[i].Kind);
            EXPECT_EQ(keptValues[i].Number, freshValues[i].Number);
            EXPECT_EQ(keptValues[i].Text, freshValues[i].Text);
        }
        return keptResult.Success && !keptValues.empty() ? keptValues.back().Number : -1.0;
    };
    // The steps together fix the numbers: HEIGHT * 2 is 25 for both shapes, CODE is 7 in the first
    // and 3 in the second, hence 32 and 28. Going back to the first layer must give 32 again.
    EXPECT_EQ(same(first, "first layer"), 32.0);
    EXPECT_EQ(same(second, "second layer"), 28.0);
    EXPECT_EQ(same(first, "first layer again"), 32.0);

    Core::ErrorCode error;
    // Without a column of that name the expression can no longer be evaluated, so the kept solver
    // has to notice the rename and fail as the new one does.
    ASSERT_TRUE(first.Layer->RenameAttributeHeader("CODE", "KIND", error.GetAddressOf()));
    EXPECT_EQ(same(first, "renamed away"), -1.0);
    // Only an alias: not an attribute of the expression.
    first.Layer->AddAlias(first.Layer->GetAttributeHeader("KIND"), "CODE");
    EXPECT_EQ(same(first, "alias"), -1.0);
    // The alias goes before the column gets its old name back, so the success that follows comes
    // from the column name alone.
    first.Layer->RemoveAllAliases();
    ASSERT_TRUE(first.Layer->RenameAttributeHeader("KIND", "CODE", error.GetAddressOf()));
    // Renaming leaves the stored value in place, so the sum is 32 as before.
    EXPECT_EQ(same(first, "renamed back"), 32.0);

    ASSERT_TRUE(first.Layer->RemoveAttributeHeader("CODE"));
    EXPECT_EQ(same(first, "removed"), -1.0);
    const ::Data::Variant nine(std::int32_t{9});
    // The column returns as a new one, with the spelling Code and the value 9: 25 + 9 is 34. A
    // solver still holding on to the removed column could not arrive at this number.
    ExpressionTests::SetAttribute(*first.Layer, first.Shape, "Code", ExpressionTests::ValueType::Int32, nine);
    EXPECT_EQ(same(first, "added again"), 34.0);
}
