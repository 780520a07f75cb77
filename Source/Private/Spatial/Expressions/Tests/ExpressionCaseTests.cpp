// Runs the cases of Testing/Data/Expressions/*.cases: one line per case,
//   mode  fixture  expression  expected...
// tokens: the tokens as Kind:Text ("none" for no token); eval: the values left by
// Evaluate (n: Number, i: Integer, t: Text, none), or error:message, or throw:message;
// control: the number Control gives, or error:/throw:; validate: ok or error:message
// (fixture "null" validates against no layer).
#include "ExpressionFixtures.h"

#include <gtest/gtest.h>

#include <ZrTesting/CaseFile.h>

#include <charconv>
#include <cmath>
#include <map>

using namespace ZR::Data::ExpressionSolver::impl;
using ExpressionTests::Fixture;
using ZrTesting::CaseLine;

namespace {

// These names are the Kind part of the expected tokens, so changing one breaks the case lines that
// use it.
const char* KindName(TokenKind kind) {
    switch (kind) {
    case TokenKind::Operator: return "Operator";
    case TokenKind::OpenBracket: return "OpenBracket";
    case TokenKind::CloseBracket: return "CloseBracket";
    case TokenKind::Number: return "Number";
    case TokenKind::Identifier: return "Identifier";
    case TokenKind::FunctionCall: return "FunctionCall";
    case TokenKind::FunctionReference: return "FunctionReference";
    case TokenKind::QuotedText: return "QuotedText";
    case TokenKind::Separator: return "Separator";
    }
    return "?";
}

// The whole text must be a number: "1.5x" is rejected and not read as 1.5. The conversion ignores
// the locale. Callers run it outside their try blocks, so a bad case line cannot pass for an
// exception of the expression.
double ParseNumber(const std::string& text, const CaseLine& line) {
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw std::runtime_error(line.Where() + ": bad number " + text);
    return value;
}

// Equality is exact, so a case must give enough digits to reproduce the double. NaN needs the
// extra test because it never equals itself.
bool SameNumber(double expected, double actual) {
    return (std::isnan(expected) && std::isnan(actual)) || expected == actual;
}

// Writes the shortest digits that read back as the same double, so a value from a failure message
// can be compared with a case line directly.
std::string Describe(const ExpressionValue& value) {
    char buffer[64];
    switch (value.Kind) {
    case ValueKind::Number: {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.Number).ptr;
        return "n:" + std::string(buffer, end);
    }
    case ValueKind::Integer: return "i:" + std::to_string(value.Integer);
    case ValueKind::Text: return "t:" + value.Text;
    case ValueKind::None: return "none";
    }
    return "?";
}

// An assertion that fails here leaves only this function; RunCase goes on with the next value.
void ExpectValue(const std::string& expected, const ExpressionValue& actual, const CaseLine& line) {
    SCOPED_TRACE(line.Where());
    if (expected == "none") {
        EXPECT_EQ(actual.Kind, ValueKind::None) << Describe(actual);
        // A value of no kind must still have a Number of 0.
        EXPECT_EQ(actual.Number, 0.0);
    } else if (expected.starts_with("n:")) {
        ASSERT_EQ(actual.Kind, ValueKind::Number) << expected << " vs " << Describe(actual);
        EXPECT_TRUE(SameNumber(ParseNumber(expected.substr(2), line), actual.Number))
            << expected << " vs " << Describe(actual);
    } else if (expected.starts_with("i:")) {
        ASSERT_EQ(actual.Kind, ValueKind::Integer) << expected << " vs " << Describe(actual);
        // Compared as text, so the case line has to use the plain form: "i:7", not "i:07".
        EXPECT_EQ(std::to_string(actual.Integer), expected.substr(2));
        // An integer value must carry the same amount in Number.
        EXPECT_EQ(actual.Number, static_cast<double>(actual.Integer));
    } else if (expected.starts_with("t:")) {
        ASSERT_EQ(actual.Kind, ValueKind::Text) << expected << " vs " << Describe(actual);
        EXPECT_EQ(actual.Text, expected.substr(2));
    } else {
        ADD_FAILURE() << "bad expected value " << expected;
    }
}

// Builds a fixture on first use and shares it among the cases of the run, so a case that changed
// one would affect the later ones. References handed out stay valid, because a std::map does not
// move its elements when it grows.
class Fixtures {
public:
    Fixture& Get(const std::string& name) {
        auto found = m_fixtures.find(name);
        if (found == m_fixtures.end())
            found = m_fixtures.emplace(name, ExpressionTests::MakeFixture(name)).first;
        return found->second;
    }

private:
    std::map<std::string, Fixture> m_fixtures;
};

void RunCase(const CaseLine& line, Fixtures& fixtures) {
    SCOPED_TRACE(line.Where());
    // Guarantees at least one expectation, which the expected[0] reads below rely on. A failure
    // ends this case only.
    ASSERT_GE(line.Fields.size(), 4u) << "mode, fixture, expression and expectation";
    const std::string& mode = line.Fields[0];
    const std::string& fixture = line.Fields[1];
    // Built outside the try blocks: a "throw:" expectation covers Evaluate and Control, not the
    // construction of the solver.
    ExpressionSolver solver(line.Fields[2]);
    const std::vector<std::string> expected(line.Fields.begin() + 3, line.Fields.end());

    if (mode == "tokens") {
        std::vector<std::string> actual;
        for (const ExpressionToken& token : solver.GetTokens())
            actual.push_back(std::string(KindName(token.Kind)) + ":" + token.Text);
        // A line needs a fourth field, so an empty token list is spelled out as a word.
        if (expected == std::vector<std::string>{"none"})
            EXPECT_TRUE(actual.empty());
        else
            EXPECT_EQ(actual, expected);
        return;
    }
    if (mode == "validate") {
        ZR::Interfaces::IShapeLayer* layer = fixture == "null" ? nullptr : fixtures.Get(fixture).Layer.GetRaw();
        const auto result = solver.ValidateExpression(layer);
        if (expected[0] == "ok")
            EXPECT_TRUE(result.Success) << result.Message;
        else {
            EXPECT_FALSE(result.Success);
            EXPECT_EQ("error:" + result.Message, expected[0]);
        }
        return;
    }
    // Fetched only now because token cases need no fixture and "null" in a validate case does not
    // name one.
    Fixture& shape = fixtures.Get(fixture);
    if (mode == "eval") {
        // Twice: a run leaves nothing behind but the re-marked tokens.
        for (int run = 0; run < 2; ++run) {
            // Fresh for each run, so the second run cannot pass on values left by the first.
            std::vector<ExpressionValue> values;
            try {
                const auto result = solver.Evaluate(shape.Shape, values);
                if (expected[0].starts_with("error:")) {
                    EXPECT_FALSE(result.Success);
                    EXPECT_EQ("error:" + result.Message, expected[0]);
                    // Goes on to the second run, which must fail with the same message.
                    continue;
                }
                ASSERT_TRUE(result.Success) << result.Message;
            } catch (const std::exception& e) {
                // Also catches an exception nobody expected: its text then differs from the
                // expected value and the case fails.
                EXPECT_EQ("throw:" + std::string(e.what()), expected[0]);
                continue;
            }
            ASSERT_FALSE(expected[0].starts_with("throw:")) << "nothing thrown";
            if (expected == std::vector<std::string>{"empty"}) {
                // The message is built only on failure, so front() is not called on an empty list.
                EXPECT_TRUE(values.empty()) << Describe(values.front());
                continue;
            }
            std::string all;
            for (const auto& value : values)
                all += Describe(value) + " ";
            // Has to stop here on a mismatch, since the loop below indexes both lists by the same
            // position.
            ASSERT_EQ(values.size(), expected.size()) << all;
            for (std::size_t i = 0; i < values.size(); ++i)
                ExpectValue(expected[i], values[i], line);
        }
        return;
    }
    if (mode == "control") {
        // Given a start value so that, if Control succeeded without writing a number, the failure
        // message would show this one and not an indeterminate value.
        double number = -12345.0;
        try {
            const auto result = solver.Control(shape.Shape, &number);
            if (expected[0].starts_with("error:")) {
                EXPECT_FALSE(result.Success);
                EXPECT_EQ("error:" + result.Message, expected[0]);
                return;
            }
            ASSERT_TRUE(result.Success) << result.Message;
        } catch (const std::exception& e) {
            EXPECT_EQ("throw:" + std::string(e.what()), expected[0]);
            return;
        }
        // Also fails a case that expected an exception when none came, as its text does not start
        // with "n:".
        ASSERT_TRUE(expected[0].starts_with("n:")) << "Control gives " << number;
        EXPECT_TRUE(SameNumber(ParseNumber(expected[0].substr(2), line), number)) << number;
        return;
    }
    // A misspelt mode fails instead of being passed over.
    ADD_FAILURE() << "unknown mode " << mode;
}

} // namespace

// One test runs all the lines; the trace set in RunCase tells which line failed, and the rest
// still run after a failed assertion.
TEST(ExpressionCases, EveryCaseOfTheCaseFiles) {
    Fixtures fixtures;
    for (const CaseLine& line : ZrTesting::ReadCaseFiles("Expressions", ".cases"))
        RunCase(line, fixtures);
}
