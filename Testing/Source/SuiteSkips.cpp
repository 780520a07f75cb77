// A test program run as one CTest entry for a whole suite (a server's suites) tells CTest of
// the tests it skipped: when every test that ran passed and some were skipped, it ends with
// the code ZR_SKIPPED_EXIT_CODE names (the entry's SKIP_RETURN_CODE), so that CTest counts
// the entry as skipped and lists it. A failure keeps GoogleTest's own exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SkipsToExitCode final : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        const char* code = std::getenv("ZR_SKIPPED_EXIT_CODE");
        if (code == nullptr || *code == '\0' || !unit.Passed() || unit.skipped_test_count() == 0)
            return;
        std::printf("%d test%s skipped: the entry is reported as skipped.\n", unit.skipped_test_count(),
                    unit.skipped_test_count() == 1 ? "" : "s");
        std::fflush(stdout);
        std::exit(std::atoi(code));
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipsToExitCode);
    return true;
}();

} // namespace
