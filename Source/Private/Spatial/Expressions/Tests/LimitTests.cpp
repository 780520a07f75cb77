// Outside text cannot make the solver read out of range, recurse without bound or
// loop without end.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include "ExpressionFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace ZR::Data::ExpressionSolver::impl;

TEST(ExpressionLimits, DeepAndLongTextsAreErrors) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    double number = 0;

    // 100,000 brackets: over the length limit, reported, nothing evaluated.
    const std::string brackets = std::string(50000, '(') + std::string(50000, ')');
    ExpressionSolver tooLong(brackets);
    EXPECT_TRUE(tooLong.GetTokens().empty());
    EXPECT_EQ(tooLong.GetSyntaxError(),
              "Expression is too long: 100000 bytes, the limit is 65536 (MaxExpressionLength)!");
    EXPECT_EQ(tooLong.ValidateExpression(square.Layer.GetRaw()).Message, tooLong.GetSyntaxError());
    EXPECT_EQ(tooLong.Control(square.Shape, &number).Message, tooLong.GetSyntaxError());

    // Within the length but deeper than the nesting limit.
    const std::int32_t depth = MaxNestingDepth + 1;
    ExpressionSolver deep(std::string(depth, '(') + "1" + std::string(depth, ')'));
    std::vector<ExpressionValue> values;
    const auto result = deep.Evaluate(square.Shape, values);
    EXPECT_FALSE(result.Success);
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
    ExpressionSolver calls(sum);
    ASSERT_TRUE(calls.Control(square.Shape, &number).Success);
    EXPECT_EQ(number, 5000.0);
}

// Random texts end in an answer: success, or a failure that says why; a library error is a
// standard exception with a message. The same text answers the same way twice. (The fuzz
// target Expression explores far more texts; this keeps a fixed sample in every test run.)
TEST(ExpressionLimits, RandomTextsGetAnAnswerWithAReason) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("line");
    const std::string alphabet = "()+-*/^,;=~\" .0123456789ab\\XYZSumArrayForEachWhereString.Substring<>";
    std::mt19937 random(24);
    // What one solver of the text answers: validation, evaluation and control, in order.
    auto answers = [&](const std::string& text) {
        std::vector<std::string> out;
        ExpressionSolver solver(text);
        if (!solver.GetSyntaxError().empty())
            out.push_back("syntax: " + solver.GetSyntaxError());
        auto note = [&](const char* step, const auto& call) {
            try {
                const Platform::Logger::AppResult result = call();
                if (!result.Success) {
                    EXPECT_FALSE(result.Message.empty()) << step << " failed without a message: " << text;
                }
                out.push_back(std::string(step) + (result.Success ? " succeeded" : ": " + result.Message));
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()), "") << step << " threw without a message: " << text;
                out.push_back(std::string(step) + " threw: " + e.what());
            }
        };
        std::vector<ExpressionValue> values;
        double number = 0;
        note("validation", [&] { return solver.ValidateExpression(square.Layer.GetRaw()); });
        note("evaluation", [&] { return solver.Evaluate(square.Shape, values); });
        note("control", [&] { return solver.Control(square.Shape, &number); });
        return out;
    };
    int succeeded = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        const auto first = answers(text);
        EXPECT_EQ(answers(text), first) << text;
        succeeded += first.back() == "control succeeded" ? 1 : 0;
    }
    // The sample holds valid expressions too (the empty text, numbers, sums).
    EXPECT_GT(succeeded, 0);
}

TEST(ExpressionLimits, ListsOfOneEvaluationAreBoundedTogether) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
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
