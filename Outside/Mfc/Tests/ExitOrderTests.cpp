// Window objects that outlive their thread's own objects: a static view destroyed at exit gets
// its destruction message, and a worker's temporary object ends leaving the window be.

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <string>

TEST(MfcExitOrder, AStaticViewAndAWorkersTemporaryEndCleanly) {
    for (int run = 0; run < 3; ++run) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_MFC_EXIT_ORDER_PROGRAM}, true);
        EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
        EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("view destroyed"), std::string::npos) << result.output;
    }
}
