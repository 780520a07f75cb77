// A thread that measured text and ends after the window libraries' static objects: its
// measurer's teardown leaves the destroyed device-context table alone.

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <string>

TEST(MeasureAtExit, ThreadEndingAfterTheLibrariesExitsCleanly) {
    for (int run = 0; run < 3; ++run) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_MEASURE_AT_EXIT_PROGRAM}, true);
        EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
        EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
    }
}
