// A thread that measured text and ends after the window libraries' static objects: its
// measurer's teardown, and a measure it makes then, find the device-context table whole.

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

TEST(MeasureAtExit, AThreadMeasuringAfterTheLibrariesGetsTheSameSizes) {
    for (int run = 0; run < 3; ++run) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_MEASURE_AT_EXIT_PROGRAM, "measure"}, true);
        EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
        EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
    }
}

// A worker waiting for its timers, still alive as the process exits, reads its queue after the
// window library's static objects are gone.
TEST(MeasureAtExit, AQueueReadAfterTheLibrariesFindsTheWindowTablesWhole) {
    for (int run = 0; run < 3; ++run) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_MEASURE_AT_EXIT_PROGRAM, "peek"}, true);
        EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
        EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
    }
}
