// Numbers, texts and dates do not depend on the process locale: expressions give the
// same values under a locale with a decimal comma and under one whose case mapping
// of "i" and "I" differs.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>

#include "ExpressionFixtures.h"

#include <gtest/gtest.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cctype>
#include <clocale>
#include <cstdlib>

using namespace ZR::Data::ExpressionSolver::impl;

namespace {

// Sets the process locale for the scope, compiled into a folder of its own; false
// when the locale cannot be made here.
class ProcessLocale {
public:
    bool Set(const ZrTesting::TempFolder& folder, const std::string& source, const std::string& charset) {
        const std::string name = source + "." + charset;
        const auto made =
            ZrTesting::RunCommand({"localedef", "-i", source, "-f", charset, (folder.Path() / name).string()});
        if (made.status != 0)
            return false;
        ::setenv("LOCPATH", folder.Path().c_str(), 1);
        return std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~ProcessLocale() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
};

std::vector<std::string> Describe(const std::vector<std::string>& expressions) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    std::vector<std::string> results;
    for (const std::string& text : expressions) {
        ExpressionSolver solver(text);
        std::vector<ExpressionValue> values;
        if (!solver.Evaluate(square.Shape, values).Success || values.size() != 1) {
            results.push_back("failed");
            continue;
        }
        results.push_back(values[0].Kind == ValueKind::Text ? values[0].Text
                                                            : Core::StringFormat("%.17g", values[0].Number));
    }
    return results;
}

const std::vector<std::string> Expressions = {
    "1.5*2+HEIGHT",
    "String.Concat(1.25, \"|\", CODE)",
    "String.Length(0.5)",
    "String.ToUpper(\"i\")",
    "String.ToLower(\"I\")",
    "String.CompareNoCase(\"I\", \"i\")",
    "String.ContainsNoCase(\"TITLE\", \"title\")",
    "String.Substring(DateTime.Now(), 4, 1)",
    "String.Substring(DateTime.Now(), 19, 1)",
};

} // namespace

TEST(ExpressionLocale, ValuesDoNotDependOnTheProcessLocale) {
    const std::vector<std::string> expected = {"15.5", "1.250000|7", "8", "I", "i", "0", "1", "-", "."};
    ASSERT_EQ(Describe(Expressions), expected);
    for (const auto& [source, charset] :
         std::vector<std::pair<std::string, std::string>>{{"de_DE", "UTF-8"}, {"tr_TR", "ISO-8859-9"}}) {
        SCOPED_TRACE(source);
        ZrTesting::TempFolder folder;
        ProcessLocale locale;
        if (!locale.Set(folder, source, charset))
            GTEST_SKIP() << "locale " << source << " cannot be made here";
        // The C library itself now reads and writes differently.
        if (source == "de_DE")
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        else
            ASSERT_NE(std::tolower('I'), 'i');
        EXPECT_EQ(Describe(Expressions), expected);
    }
}

// A solver kept across a change of the locale finds the names a solver made afresh finds.
TEST(ExpressionLocale, AKeptSolverLooksNamesUpInTheLocaleInForce) {
    ExpressionTests::Fixture square = ExpressionTests::MakeFixture("square");
    ExpressionSolver kept("HEIGHT+1");
    const auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        ExpressionSolver fresh("HEIGHT+1");
        std::vector<ExpressionValue> keptValues;
        std::vector<ExpressionValue> freshValues;
        const auto keptResult = kept.Evaluate(square.Shape, keptValues);
        const auto freshResult = fresh.Evaluate(square.Shape, freshValues);
        EXPECT_EQ(keptResult.Success, freshResult.Success);
        EXPECT_EQ(keptResult.Message, freshResult.Message);
        EXPECT_EQ(keptValues.size(), freshValues.size());
        return keptResult.Success;
    };
    EXPECT_TRUE(same("C"));
    {
        ZrTesting::TempFolder folder;
        ProcessLocale locale;
        if (!locale.Set(folder, "tr_TR", "ISO-8859-9"))
            GTEST_SKIP() << "locale tr_TR cannot be made here";
        ASSERT_NE(std::tolower('I'), 'i');
        // The column was named under "C": its lower-case name no longer matches.
        EXPECT_FALSE(same("tr_TR"));
    }
    EXPECT_TRUE(same("C again"));
}
