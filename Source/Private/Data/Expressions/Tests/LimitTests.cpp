// Outside text cannot make the solver read out of range, recurse without bound or
// loop without end.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include "ExpressionFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace ZR::Data::ExpressionSolver::impl;

// These tests feed the solver oversized, deeply nested, random and list-heavy expressions and
// check that each ends in a value, an error message or a standard exception. A solver is built
// from the text first, then run against a fixture's shape through Evaluate, which fills a vector,
// or Control, which writes one number. Length and nesting errors come back as messages in the
// result, while running out of list elements is thrown.
TEST(ExpressionLimits, DeepAndLongTextsAreErrors) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    double number = 0;

    // 100,000 brackets: over the length limit, reported, nothing evaluated.
    const std::string brackets = std::string(50000, '(') + std::string(50000, ')');
    ExpressionSolver tooLong(brackets);
    EXPECT_TRUE(tooLong.GetTokens().empty());
    EXPECT_EQ(tooLong.GetSyntaxError(),
              "Expression is too long: 100000 bytes, the limit is 65536 (MaxExpressionLength)!");
    // The constructor has already rejected the text, so later calls must repeat its message
    // instead of working on the empty token list.
    EXPECT_EQ(tooLong.ValidateExpression(square.Layer.GetRaw()).Message, tooLong.GetSyntaxError());
    EXPECT_EQ(tooLong.Control(square.Shape, &number).Message, tooLong.GetSyntaxError());

    // Within the length but deeper than the nesting limit.
    const std::int32_t depth = MaxNestingDepth + 1;
    ExpressionSolver deep(std::string(depth, '(') + "1" + std::string(depth, ')'));
    std::vector<ExpressionValue> values;
    const auto result = deep.Evaluate(square.Shape, values);
    EXPECT_FALSE(result.Success);
    // Positions count from zero: brackets 0 to 255 fit, and the 257th, at position 256, is the
    // first one refused.
    EXPECT_NE(result.Message.find("Brackets nested deeper than 256 at position 256 (MaxNestingDepth)!"),
              std::string::npos)
        << result.Message;

    // At the limit the text evaluates.
    ExpressionSolver deepest(std::string(MaxNestingDepth, '(') + "1" + std::string(MaxNestingDepth, ')') + "+1");
    ASSERT_TRUE(deepest.Control(square.Shape, &number).Success);
    EXPECT_EQ(number, 2.0);

    // Many calls in a row stay iterative.
    std::string sum = "0";
    for (int i = 0; i < 5000; ++i)
        sum += "+Abs(1)";
    // The text is 1 + 5000 * 7 = 35001 bytes, under the length limit, so only the number of calls
    // is tested.
    ExpressionSolver calls(sum);
    ASSERT_TRUE(calls.Control(square.Shape, &number).Success);
    EXPECT_EQ(number, 5000.0);
}

TEST(ExpressionLimits, RandomTextsNeverCrash) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("line");
    const std::string alphabet = "()+-*/^,;=~\" .0123456789ab\\XYZSumArrayForEachWhereString.Substring<>";
    // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated. Lengths
    // run from 0 to 39, which lets empty text through as well.
    std::mt19937 random(24);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        ExpressionSolver solver(text);
        std::vector<ExpressionValue> values;
        double number = 0;
        try {
            solver.ValidateExpression(square.Layer.GetRaw());
            solver.Evaluate(square.Shape, values);
        } catch (const std::exception&) {
        }
        // A separate try block, so Control still runs when validation or evaluation has thrown.
        try {
            solver.Control(square.Shape, &number);
        } catch (const std::exception&) {
        }
    }
}

TEST(ExpressionLimits, ListsOfOneEvaluationAreBoundedTogether) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    // The three arrays add up to 2000001 elements, one over the limit, though each alone is well
    // within it.
    ExpressionSolver solver("Sum(Array(1000000, 1))+Sum(Array(1000000, 1))+Sum(Array(1, 1))");
    std::vector<ExpressionValue> values;
    try {
        solver.Evaluate(square.Shape, values);
        ADD_FAILURE() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "The expression makes more than 2000000 list elements (MaxRunElements)!");
    }
    // Each run has its own budget.
    ExpressionSolver two("Sum(Array(1000000, 1))+Sum(Array(1000000, 1))");
    double number = 0;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(two.Control(square.Shape, &number).Success);
        EXPECT_EQ(number, 2000000.0);
    }
}
