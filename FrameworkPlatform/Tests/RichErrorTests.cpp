/*
 * Checks how error numbers become texts, exceptions and error objects, and how stack traces and
 * process counters are read. A kind, a code and an optional context give one text, which the
 * throwing functions log and throw, and which SetWin32Error stores in an out parameter without
 * logging. The stack trace tests check the layout of the frames, the depth and skip limits, and
 * that the symbol library is loaded late. Several tests set errno just before the call under test,
 * because that is where the code is taken from.
 */
#include "TestSupport.h"

#include <Platform/RichError.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace PlatformTests;
using Platform::Windows::RichError;

namespace {

TEST(RichError, KindTexts) {
    // The wording belongs to the C library, so it is asked for at run time instead of being
    // written into the table.
    const std::string noEntry = std::strerror(ENOENT);
    // The kind chooses the prefix, and a context that isn't empty goes in front with two colons.
    // Kind 0 ignores its code, and an unknown custom code such as 7 is reported under code 1.
    struct Case {
        std::uint32_t kind;
        std::int32_t code;
        // The code is negative as a signed 32-bit value, but the text shows it unsigned:
        // 0xC0000034 is 3221225524.
        const char* context;
        std::string expected;
    } cases[] = {
        {0, 5, "", "no error"},
        {1, ENOENT, "", "[Win32(2)] " + noEntry},
        {1, ENOENT, "Ctx", "Ctx::[Win32(2)] " + noEntry},
        {2, static_cast<std::int32_t>(0xC0000034u), "",
         "[NTSTATUS(3221225524)] <Error message could not be obtained from Ntdll.dll>"},
        {1, 1022, "", "[Win32(1022)] Change events were lost; the folder must be enumerated to find the changes"},
        {3, 12002, "", "[WinHttp(12002)] <Error message could not be obtained from WinHttp.dll>"},
        {5, 0, "", "[Custom(0)] No error"},
        {5, 1, "", "[Custom(1)] Start can be called only once"},
        {5, 7, "", "[Custom(1)] Invalid error code"},
        {9, 1, "", "INVALID ERROR TYPE"},
        {9, 1, "Ctx", "Ctx::INVALID ERROR TYPE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RichError::GetErrorText(c.kind, c.code, c.context), c.expected) << c.kind << "/" << c.code;
    EXPECT_EQ(RichError(5, 1).GetMessage(), "[Custom(1)] Start can be called only once");
}

class RichErrorLog : public LocalLogFixture {};

TEST_F(RichErrorLog, ThrowWin32LogsFatalAndStackThenThrows) {
    const std::string expected = "2: [Win32(2)] " + std::string(std::strerror(ENOENT));
    try {
        RichError::ThrowWin32(ENOENT, "");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    const auto lines = Lines();
    // One throw writes exactly two lines, the fatal message and then the stack. Only the start of
    // the stack is compared, since its frames differ between builds.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "FATAL: " + expected + " [Platform::Windows::RichError::ThrowWin32]");
    EXPECT_EQ(lines[1].rfind("STACK_TRACE: [\n", 0), 0u);
}

TEST_F(RichErrorLog, ContextIsJoinedWithTwoColons) {
    try {
        RichError::ThrowWin32(ENOENT, "Failed to load library: x");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "2: Failed to load library: x::[Win32(2)] " + std::string(std::strerror(ENOENT)));
    }
    // ThrowLastWin32 takes its code from errno, so errno is set directly before the call; EACCES
    // is 13 on Linux.
    errno = EACCES;
    EXPECT_THROW(RichError::ThrowLastWin32("c"), std::runtime_error);
    EXPECT_NE(Lines()[2].find("13: c::[Win32(13)]"), std::string::npos);
}

TEST_F(RichErrorLog, SetWin32ErrorFillsOnlyAnEmptyOutParameterAndLogsNothing) {
    Core::ErrorCode error;
    Platform::Windows::SetWin32Error(EEXIST, "FileAPI", error.GetAddressOf());
    EXPECT_EQ(error.GetCode(), EEXIST);
    EXPECT_EQ(error.GetMessage(), "17: FileAPI::[Win32(17)] " + std::string(std::strerror(EEXIST)));
    // An error already present is kept.
    Core::IErrorCode* present = error.GetInterface().GetRaw();
    // The pointer passed in isn't null, so it counts as filled. The unchanged address shows that
    // the first error was neither replaced nor rewritten as a new object.
    Platform::Windows::SetWin32Error(ENOENT, "Other", &present);
    EXPECT_EQ(present, error.GetInterface().GetRaw());
    // A null out parameter is accepted, and the error is then dropped.
    Platform::Windows::SetWin32Error(ENOENT, "Other", nullptr);
    EXPECT_TRUE(Lines().empty());
    const auto made = Platform::Windows::MakeWin32Error(ENOENT, "");
    EXPECT_EQ(std::string(made->GetMessage()), "2: [Win32(2)] " + std::string(std::strerror(ENOENT)));
}

// Hidden, never inlined: the trace must still name it.
[[gnu::noinline]] std::string CaptureFromHiddenFunction(int depth) {
    std::string trace = Platform::Windows::CaptureStackTrace(0, depth);
    // The empty asm statement leaves work to do after the capture. Otherwise the compiler could
    // turn the capture into a tail call, and this function's frame would be missing from the
    // trace.
    asm volatile("" ::: "memory");
    return trace;
}

TEST(StackTrace, FramesAreNumberedAndSymbolised) {
    const std::string trace = CaptureFromHiddenFunction(16);
    EXPECT_EQ(trace.rfind("\t[0]. [0x", 0), 0u) << trace;
    const auto second = trace.find("\t[1]. [0x");
    ASSERT_NE(second, std::string::npos) << trace;
    // The marker "\t[1]. [0x" is 9 characters long, so the 16 hex digits of the address start at
    // offset 9 and the closing "], [" at 9 + 16 = 25.
    const std::string address = trace.substr(second + 9, 16);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    EXPECT_EQ(trace.substr(second + 25, 4), "], [") << trace;
    EXPECT_NE(trace.find("CaptureFromHiddenFunction"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ZR.Platform.Tests!"), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), '\n');
}

TEST(StackTrace, DepthAndSkipBoundTheFrames) {
    // Each frame ends with a newline, so counting newlines counts frames.
    auto frames = [](const std::string& trace) { return std::count(trace.begin(), trace.end(), '\n'); };
    EXPECT_EQ(frames(Platform::Windows::CaptureStackTrace(0, 3)), 3);
    EXPECT_EQ(Platform::Windows::CaptureStackTrace(0, 0), "");
    // Deeper than the first buffer: the per-thread array grows and keeps working.
    const std::string deep = Platform::Windows::CaptureStackTrace(0, 200);
    // The depth is an upper limit. The real stack may be shallower than 200, so only a range can
    // be checked.
    EXPECT_GT(frames(deep), 3);
    EXPECT_LE(frames(deep), 200);
    EXPECT_EQ(frames(Platform::Windows::CaptureStackTrace(0, 3)), 3);
    // Skipping more frames than the stack has gives an empty text, not an error.
    EXPECT_EQ(Platform::Windows::CaptureStackTrace(10000, 5), "");
}

// Run alone in a process of its own by the next test: elfutils is mapped from the first
// capture on, not from the program's start.
TEST(StackTrace, DISABLED_ElfutilsIsLoadedAtTheFirstCapture) {
    // Looks for the library's path among the files mapped into this process, as Linux lists them.
    auto elfutilsMapped = [] {
        std::ifstream maps("/proc/self/maps");
        const std::string text{std::istreambuf_iterator<char>(maps), {}};
        return text.find("/libdw") != std::string::npos;
    };
    EXPECT_FALSE(elfutilsMapped());
    const std::string trace = CaptureFromHiddenFunction(4);
    EXPECT_TRUE(elfutilsMapped());
    EXPECT_NE(trace.find("CaptureFromHiddenFunction"), std::string::npos) << trace;
}

TEST(StackTrace, ElfutilsIsNotLoadedAtStart) {
    // The link leads to the running test program, so the child runs the same binary. The name
    // prefix keeps the test out of normal runs, hence the flag that allows disabled tests.
    const auto run = ZrTesting::RunCommand({std::filesystem::read_symlink("/proc/self/exe").string(),
                                            "--gtest_also_run_disabled_tests",
                                            "--gtest_filter=StackTrace.DISABLED_ElfutilsIsLoadedAtTheFirstCapture"},
                                           true);
    EXPECT_EQ(ZrTesting::EndText(run.status, run.signal), "exit status 0") << run.output;
    // A filter that matches no test would also end with status 0, so the count of passed tests
    // proves that the child really ran it.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

TEST(ProcessCounters, IoCountersAndCycleTime) {
    Platform::Interfaces::Structures::_PROCESS_IO_COUNTERS counters{};
    Core::ErrorCode error;
    // Where the system doesn't provide the counters, the test is skipped instead of failing.
    if (!Platform::Windows::ReadProcessIoCounters(0, &counters, error.GetAddressOf()))
        GTEST_SKIP() << "no io counters here: " << error.GetMessage();
    EXPECT_GT(counters.ReadTransferCount + counters.WriteTransferCount, 0u);

    Core::ErrorCode nullError;
    EXPECT_FALSE(Platform::Windows::ReadProcessIoCounters(0, nullptr, nullError.GetAddressOf()));
    EXPECT_EQ(nullError.GetMessage(),
              "Pointer of struct Platform::Interfaces::Structures::_PROCESS_IO_COUNTERS must not be null!");
}

TEST(ProcessCounters, CycleTimeGrows) {
    Core::ErrorCode error;
    const auto first = Platform::Windows::ReadProcessCycleTime(0, error.GetAddressOf());
    volatile double sink = 0;
    for (int i = 0; i < 200000; ++i)
        sink = sink + i * 0.5;
    const auto second = Platform::Windows::ReadProcessCycleTime(0, error.GetAddressOf());
    // Both readings share one error object, so this single check covers them both.
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_GT(first, 0u);
    EXPECT_GE(second, first);
}

} // namespace

namespace {

// An empty result means that this source doesn't know the code, and the lookup goes on to the
// common texts.
std::string LayerMessage(std::int32_t code) { return code == -2146893053 ? "the layer's own text" : std::string(); }

TEST(RichErrorChecks, StatusCodesAndLastErrors) {
    EXPECT_NO_THROW(RichError::ThrowHResultIfFailed(0, "ok"));
    // A positive status counts as success even when it isn't zero; the failing codes here are
    // negative. 0x80070057, for example, is -2147024809 as a signed value.
    EXPECT_NO_THROW(RichError::ThrowHResultIfFailed(0x00090312, "continue"));
    EXPECT_EQ(
        ZrTesting::ErrorOf([] { RichError::ThrowHResultIfFailed(static_cast<std::int32_t>(0x80070057u), "call"); }),
        "-2147024809: The parameter is incorrect.");
    // A layer's message source speaks for its codes; others keep the common texts.
    RichError::AddMessageSource(&LayerMessage);
    // Adding the same source a second time must leave the resulting text unchanged.
    RichError::AddMessageSource(&LayerMessage);
    EXPECT_EQ(ZrTesting::ErrorOf([] { RichError::ThrowHResultIfFailed(-2146893053, "call"); }),
              "-2146893053: the layer's own text");
    EXPECT_EQ(RichError::GetSystemMessage(static_cast<std::int32_t>(0x80004005u)), "Unspecified error");

    // It throws only if the call failed and errno is set: here errno is 0, and in the next case
    // the flag is false.
    errno = 0;
    EXPECT_NO_THROW(RichError::ThrowWin32IfFailed(true, "no error set"));
    errno = ENOENT;
    EXPECT_NO_THROW(RichError::ThrowWin32IfFailed(false, "not failed"));
    // Set again because the checks in between may have changed errno. The context "open" doesn't
    // appear in the thrown text, unlike with ThrowLastWin32.
    errno = ENOENT;
    EXPECT_EQ(ZrTesting::ErrorOf([] { RichError::ThrowWin32IfFailed(true, "open"); }),
              "2: " + std::string(std::strerror(ENOENT)));
}

} // namespace
