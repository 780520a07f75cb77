// A suite program for the check of SuiteSkips.cpp: a test that passes, one that skips when
// ZR_CHECK_SKIP is set and one that fails when ZR_CHECK_FAIL is set.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(SuiteSkipsCheck, Passes) { SUCCEED(); }

TEST(SuiteSkipsCheck, SkipsWhenAsked) {
    if (std::getenv("ZR_CHECK_SKIP") != nullptr)
        GTEST_SKIP() << "asked to skip";
}

TEST(SuiteSkipsCheck, FailsWhenAsked) { EXPECT_EQ(std::getenv("ZR_CHECK_FAIL"), nullptr); }
