// Window objects that outlive the framework's per-thread handle maps: a static view destroyed
// at exit and a worker's temporary object end without touching the maps or the window.

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <string>

TEST(MfcExitOrder, AStaticViewAndAWorkersTemporaryEndCleanly) {
    for (int run = 0; run < 3; ++run) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({ZR_MFC_EXIT_ORDER_PROGRAM}, true);
        EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
        EXPECT_EQ(result.output.find("AddressSanitizer"), std::string::npos) << result.output;
    }
}
