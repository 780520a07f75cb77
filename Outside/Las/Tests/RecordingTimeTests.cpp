/*
 * Checks the recording time estimated from a LAS file, and the GPS leap-second count, against
 * independently known values. The first test has a Python script fill a temporary folder with
 * files and print a name and expected result for each, then opens every listed file; the second
 * needs no files.
 */
#include <Outside/Las/FileUtils.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using ZrTesting::TempFolder;

// Every file of Testing/Data/Las/recording_time.py against the seconds Python's datetime gives.
TEST(RecordingTime, MatchesPythonDatetime) {
    TempFolder folder;
    const auto result = ZrTesting::RunCommand(
        {"/usr/bin/python3", (ZrTesting::CaseFolder("Las") / "recording_time.py").string(), folder.Path().string()});
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    int cases = 0, errors = 0;
    // The condition reads a whole pair, so the loop ends at the end of the output and an unpaired
    // name is not counted.
    for (std::string name, expected; lines >> name >> expected; ++cases) {
        SCOPED_TRACE(name);
        const std::string path = (folder.Path() / (name + ".las")).string();
        LAS::File file(path, LAS::OpenRead);
        if (expected == "error") {
            ++errors;
            // rfind from position 0 can match only at the start, so this is a prefix check that
            // leaves the reason after the colon free.
            const std::string message = ZrTesting::ErrorOf([&] { LAS::FileUtils::GuestimateFileRecordingTime(file); });
            EXPECT_EQ(message.rfind("The recording time of " + path + " cannot be estimated: ", 0), 0u) << message;
        } else {
            EXPECT_EQ(LAS::FileUtils::GuestimateFileRecordingTime(file), std::stoll(expected));
        }
    }
    // Without these counts, a script that printed nothing would pass.
    EXPECT_GE(cases, 15);
    EXPECT_EQ(errors, 3);
}

TEST(RecordingTime, LeapSecondsFollowTheTable) {
    struct Case {
        double gps;
        int leap;
    };
    // GPS seconds: the epoch, just before and at the first leap second's end, 2016-12-31's.
    const double first = 362793600.0 - 315964800.0 + 1;
    const double last = 1483228800.0 - 315964800.0 + 18;
    for (const Case& c :
         {Case{0.0, 0}, Case{first - 0.5, 0}, Case{first, 1}, Case{last - 1, 17}, Case{last, 18}, Case{2.0e9, 18}})
        EXPECT_EQ(LAS::FileUtils::GpsLeapSeconds(c.gps), c.leap) << c.gps;
}

} // namespace
