// The helpers that run the tests' outside programs: a failing child's end and its standard
// error reach the caller's message.
#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <signal.h>
#include <sys/time.h>

namespace {

using ZrTesting::RunCommand;
using ZrTesting::RunOutput;
using ZrTesting::RunShell;

// Turns the expected exception into its text so that a test can compare it. A call that returns
// normally gives the fixed text below, which matches none of the expected messages. An exception
// of another type passes through and fails the test.
std::string Thrown(const auto& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST(RunCommand, AFailingChildsEndAndStandardErrorAreKept) {
    const auto failed = RunCommand({"sh", "-c", "echo out; echo 'no such band' >&2; exit 3"});
    EXPECT_EQ(failed.status, 3);
    EXPECT_EQ(failed.signal, 0);
    EXPECT_EQ(failed.output, "out\n");
    EXPECT_EQ(failed.errors, "no such band\n");

    const auto killed = RunCommand({"sh", "-c", "echo dying >&2; kill -KILL $$"});
    // $$ is the shell's own process id, so the shell kills itself. A child ended by a signal has
    // no exit status: -1 stands for that, and signal holds the number.
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(killed.errors, "dying\n");

    // Joined with the output on request, as before.
    const auto joined = RunCommand({"sh", "-c", "echo a; echo b >&2"}, true);
    // With true as the second argument both streams land in output in the order written, and
    // errors stays empty.
    EXPECT_EQ(joined.output, "a\nb\n");
    EXPECT_EQ(joined.errors, "");
}

TEST(RunCommand, RunOutputSaysHowTheProgramEndedAndWhatItSaid) {
    struct Case {
        std::vector<std::string> command;
        std::string message;
    };
    const Case cases[] = {
        {{"sh", "-c", "echo 'MemoryError: cannot allocate' >&2; exit 1"},
         "sh failed (exit status 1): MemoryError: cannot allocate"},
        {{"sh", "-c", "kill -KILL $$"}, "sh failed (signal 9 (Killed))"},
        {{"sh", "-c", "echo half >&2; kill -TERM $$"}, "sh failed (signal 15 (Terminated)): half"},
        {{"/nonexistent/program"}, "/nonexistent/program failed: Cannot run /nonexistent/program: No such file"},
    };
    // Compares just the start of the message, as long as the expected text: "No such file" also
    // matches "No such file or directory".
    for (const auto& c : cases)
        EXPECT_EQ(Thrown([&] { RunOutput(c.command); }).substr(0, c.message.size()), c.message) << c.command.back();
    // On success the text on standard error is left out of the result and causes no exception.
    EXPECT_EQ(RunOutput({"sh", "-c", "echo fine; echo chatter >&2"}), "fine\n");
}

TEST(RunCommand, ALongStandardErrorEndsTheMessageWithItsLastPart) {
    // More than a pipe holds on each stream: neither can block the child while the other is read.
    const auto result = RunCommand({"/usr/bin/python3", "-c",
                                    "import sys\nsys.stdout.write('o' * 200000)\nsys.stderr.write('e' * 200000 + "
                                    "'Traceback end')\nsys.exit(2)"});
    EXPECT_EQ(result.output.size(), 200000u);
    // 200000 times 'e' plus the 13 characters of "Traceback end".
    EXPECT_EQ(result.errors.size(), 200013u);
    const std::string message = ZrTesting::FailureText("python3", result);
    // rfind with position 0 matches at the very start or not at all. The dots mark that the
    // beginning of the error text was cut.
    EXPECT_EQ(message.rfind("python3 failed (exit status 2): ...", 0), 0u) << message.substr(0, 80);
    EXPECT_EQ(message.substr(message.size() - 13), "Traceback end");
    EXPECT_LT(message.size(), 2100u);
}

TEST(RunCommand, ASignalDuringTheRunDoesNotTurnAFailureIntoSuccess) {
    // A handler installed without SA_RESTART interrupts read and waitpid with EINTR.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    // First fires after 20 ms and then every 20 ms, so the 0.2 s sleep spans about ten signals. A
    // forked child does not inherit the timer.
    itimerval every{{0, 20000}, {0, 20000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
    const auto result = RunCommand({"sh", "-c", "sleep 0.2; echo late; exit 4"});
    // A zero interval stops the timer. This comes before the old handler returns, since the
    // default action of SIGALRM would end the test program.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(result.status, 4);
    // The text is written after the sleep, so a read that took an interruption for the end of
    // output would lose it.
    EXPECT_EQ(result.output, "late\n");
}

TEST(RunCommand, RunShellSaysHowTheCommandEnded) {
    EXPECT_EQ(Thrown([] { RunShell("exit 5"); }), "command failed (exit status 5): exit 5");
    EXPECT_EQ(RunShell("echo ok"), "ok\n");
}

} // namespace
