// The main window's links, task-bar texts and tool-command texts, without a window.

#include <Arb/MainWindow/DeepLinks.h>
#include <Arb/MainWindow/RemoteTaskStatus.h>
#include <Arb/MainWindow/ToolCommands.h>
#include <ZrTesting/CaseFile.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds texts and task lists to plain functions and compares what comes back with expected texts
// and flags. The split, link and task status tests read case files whose fields carry both input
// and expected values; the others use small tables or direct calls. Describe turns a parsed action
// into short text, writing its numbers through Shortest, so that a case file can state an action
// as one field. The status and history tests carry state from step to step, so their order
// matters.
std::string Shortest(double value) {
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // and the fixed format keeps exponents out: 395000.0 becomes "395000".
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

// Gives an action the spelling used in links.cases: a box from 1,2 to 3,4 becomes
// "extent:1,2,3,4", rasters a and b become "rasters:a|b". A kind other than Extent is written as
// rasters, so a new kind needs its own branch.
std::string Describe(const Arb::LinkAction& action) {
    if (action.kind == Arb::LinkAction::Extent)
        return "extent:" + Shortest(action.extent.min.x) + "," + Shortest(action.extent.min.y) + "," +
               Shortest(action.extent.max.x) + "," + Shortest(action.extent.max.y);
    std::string text = "rasters:";
    for (std::size_t i = 0; i < action.rasters.size(); ++i)
        text += (i > 0 ? "|" : "") + action.rasters[i];
    return text;
}

TEST(DeepLinks, SplitTextFollowsQuotesAndSkipsEmptyPieces) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "split_text.cases");
    // A file that gives no cases would let the loop pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // Four inputs come first, then one or more expected pieces; the check also keeps begin() +
        // 4 inside the fields.
        ASSERT_GE(c.Fields.size(), 5u) << c.Where();
        const std::vector<std::string> expected(c.Fields.begin() + 4, c.Fields.end());
        EXPECT_EQ(Arb::SplitLinkText(c.Fields[0], c.Fields[1], c.Fields[2] == "1", c.Fields[3]), expected) << c.Where();
    }
}

TEST(DeepLinks, LinksGiveTheirActionsInOrder) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "links.cases");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // Link, outcome and component are required. The actions may be missing: begin() + 3 then
        // equals end(), and the link must give no action.
        ASSERT_GE(c.Fields.size(), 3u) << c.Where();
        const Arb::ParsedLink link = Arb::ParseLink(c.Fields[0]);
        // Indexed by the outcome's numeric value, so the words must stand in the enumeration's
        // order, and a new outcome needs a word here.
        const char* outcomes[] = {"ignored", "error", "request"};
        EXPECT_EQ(outcomes[link.outcome], c.Fields[1]) << c.Where();
        EXPECT_EQ(link.component, c.Fields[2]) << c.Where();
        std::vector<std::string> actions;
        for (const Arb::LinkAction& action : link.actions)
            actions.push_back(Describe(action));
        EXPECT_EQ(actions, std::vector<std::string>(c.Fields.begin() + 3, c.Fields.end())) << c.Where();
    }
}

TEST(DeepLinks, TheArgumentThatDoesNotReadIsNamed) {
    // Each pair holds a link and the argument expected in unread, with its control characters as
    // they stand; escaping is a separate step. The bare "extent" is named even though a good one
    // follows it.
    const std::pair<const char*, const char*> cases[] = {
        {"brambor-test:view?extent=1,2,3,4\x1b[31mRED", "extent=1,2,3,4\x1b[31mRED"},
        {"brambor:view?extent=1,2,3abc,4&rasters=a", "extent=1,2,3abc,4"},
        {"brambor:view?rasters=a&extent=1,2,3", "extent=1,2,3"},
        {"brambor:view?extent&extent=1,2,3,4", "extent"},
        {"brambor:view?a=b=c", "a=b=c"},
        {"brambor:view?extent=nan,2,3,4", "extent=nan,2,3,4"},
        // What reads, an empty value that ends the handling, other components and other text.
        {"brambor:view?extent=1, 2 ,3,4&zoom=3&rasters=", ""},
        {"brambor:edit?extent=x", ""},
        {"brambor:view", ""},
        {"not a link", ""},
    };
    for (const auto& [text, unread] : cases)
        EXPECT_EQ(Arb::ParseLink(text).unread, unread) << text;
}

TEST(DeepLinks, ControlCharactersAreEscapedForTheLog) {
    EXPECT_EQ(Arb::EscapeControlCharacters("a\nb\r\tc\x1b[31m\x7f"), "a\\nb\\r\\tc\\x1b[31m\\x7f");
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_EQ(Arb::EscapeControlCharacters(std::string("a\0b", 3)), "a\\x00b");
    // Text beyond ASCII stays whole. In UTF-8 "Č" is the bytes C4 8C, so treating single bytes
    // from 80 to 9F as control characters would break the letter.
    EXPECT_EQ(Arb::EscapeControlCharacters("brambor:view?extent=1,2,3,4 Čž"), "brambor:view?extent=1,2,3,4 Čž");
}

// Builds a one-element list from a "task" line. Field 0 is the keyword, so the values start at 1.
// The caller must have checked for nine fields; std::stoi throws if field 1, 7 or 8 does not start
// with a number.
std::vector<Tarsel::RunningTask> TaskOf(const std::vector<std::string>& f) {
    Tarsel::RunningTask running;
    running.task.taskType = std::stoi(f[1]);
    running.task.taskId = f[2];
    running.task.parentTaskId = f[3];
    running.task.moduleName = f[4];
    running.task.commandLine = f[5];
    running.task.progressMessage = f[6];
    running.task.progressStep = std::stoi(f[7]);
    running.task.progressCount = std::stoi(f[8]);
    return {running};
}

TEST(RemoteTaskStatus, TheTaskBarShowsTheRunAndItsFirstSubTask) {
    const auto lines = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "remote_tasks.cases");
    ASSERT_FALSE(lines.empty());
    std::vector<Tarsel::RunningTask> tasks;
    std::string name;
    // Kept across lines: a "list" line computes it from the tasks gathered so far, and the check
    // lines after it read that result. A "case" line clears the tasks but not the status, so each
    // case needs its "list" before its checks.
    Arb::RemoteTaskStatus status;
    int checked = 0;
    for (const auto& line : lines) {
        const auto& f = line.Fields;
        const std::string where = line.Where() + " (" + name + ")";
        if (f[0] == "case") {
            name = f[1];
            tasks.clear();
        } else if (f[0] == "task") {
            ASSERT_EQ(f.size(), 9u) << where;
            const auto task = TaskOf(f);
            tasks.insert(tasks.end(), task.begin(), task.end());
        } else if (f[0] == "list") {
            status = Arb::ComputeRemoteTaskStatus(tasks);
            EXPECT_EQ(status.taskList, f[1]) << where;
        } else if (f[0] == "listProgress") {
            EXPECT_EQ(status.taskListProgress, f[1]) << where;
        } else if (f[0] == "message") {
            EXPECT_EQ(status.progressMessage, f[1]) << where;
        } else if (f[0] == "bar") {
            EXPECT_EQ(status.progressBar, f[1]) << where;
        } else if (f[0] == "archive") {
            EXPECT_EQ(status.archiveId, f[1]) << where;
        } else if (f[0] == "flags") {
            EXPECT_EQ(status.taskSeen, f[1] == "1") << where;
            EXPECT_EQ(status.subTaskShown, f[2] == "1") << where;
            EXPECT_EQ(status.progressShown, f[3] == "1") << where;
            ++checked;
        }
    }
    // Only "flags" lines are counted, so a file without one fails here even when its other lines
    // agree.
    EXPECT_GT(checked, 0);
}

TEST(RemoteTaskStatus, CommandLinesLoseTheirTwoWorkFolders) {
    // Unescaped, the line reads "\\TARSEL\p\t" "\\TARSEL\t" render -i a1. Both quoted folders go,
    // with the blanks after them, and the command itself stays.
    EXPECT_EQ(Arb::CleanTaskCommandLine("\"\\\\TARSEL\\p\\t\" \"\\\\TARSEL\\t\" render -i a1", "p", "t"),
              "render -i a1");
    // Folders of other tasks stay.
    EXPECT_EQ(Arb::CleanTaskCommandLine("\"\\\\TARSEL\\q\\t\" render", "p", "t"), "\"\\\\TARSEL\\q\\t\" render");
}

TEST(RemoteTaskStatus, TheHistoryActsOnceOnEachNewStatusMapAndRendering) {
    Arb::TaskHistoryWatch watch;
    auto entry = [](const char* id, const char* commandLine) {
        Tarsel::Task task;
        task.taskId = id;
        task.commandLine = commandLine;
        return task;
    };
    // The first answer reacts to the newest of both.
    auto reaction = watch.Update(
        {entry("a", "x render chm"), entry("b", "y create statusmap 2026"), entry("c", "z create statusmap 2025")});
    // The lists run from newest to oldest: b stands before c, so b is the status map acted on, and
    // seeing it again below causes no second reload.
    EXPECT_TRUE(reaction.reloadStatusMap);
    EXPECT_TRUE(reaction.dropRasterCache);
    // The same newest tasks seen again: nothing.
    reaction = watch.Update({entry("a", "x render chm"), entry("b", "y create statusmap 2026")});
    EXPECT_FALSE(reaction.reloadStatusMap);
    EXPECT_FALSE(reaction.dropRasterCache);
    // A new rendering only drops the cache.
    reaction = watch.Update({entry("d", "render dtm"), entry("b", "y create statusmap 2026")});
    EXPECT_FALSE(reaction.reloadStatusMap);
    EXPECT_TRUE(reaction.dropRasterCache);
    // "render" without its blank and "statusmap" alone are no such tasks.
    reaction = watch.Update({entry("e", "prerender"), entry("f", "statusmap create")});
    EXPECT_FALSE(reaction.reloadStatusMap);
    EXPECT_FALSE(reaction.dropRasterCache);
    EXPECT_FALSE(watch.Update({}).reloadStatusMap);
}

TEST(ToolCommands, TheCaptureIsNamedByItsUtcTimeWithoutLeadingZeros) {
    using namespace std::chrono;
    const auto at = [](int y, unsigned m, unsigned d, int h, int min, int s) {
        return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
    };
    EXPECT_EQ(Arb::CaptureFileName(at(2026, 1, 5, 9, 5, 3)), "zajem_2026-1-5_9-5-3.png");
    // The fraction is cut, not rounded: rounding 23:59:59.999 up would name the file
    // 2026-1-1_0-0-0.
    EXPECT_EQ(Arb::CaptureFileName(at(2025, 12, 31, 23, 59, 59) + milliseconds(999)), "zajem_2025-12-31_23-59-59.png");
    EXPECT_EQ(Arb::CaptureFileName(at(2024, 2, 29, 0, 0, 0)), "zajem_2024-2-29_0-0-0.png");
}

TEST(ToolCommands, OnlyTheLastPathSegmentApiBecomesDocs) {
    // The segment must be "api" as a whole, so "tarselapi" stays, and so does "api" in the host
    // name or before another segment. A closing slash, the query and the fragment are carried over
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.brambor.si/api/", "https://api.brambor.si/docs/"},
        {"https://tarsel.example/rapid/api", "https://tarsel.example/rapid/docs"},
        {"https://tarsel.example/api/v1/", "https://tarsel.example/api/v1/"},
        {"https://tarsel.example/tarselapi/", "https://tarsel.example/tarselapi/"},
        {"http://127.0.0.1:8080/api/?x=api", "http://127.0.0.1:8080/docs/?x=api"},
        {"https://tarsel.example", "https://tarsel.example"},
        {"https://tarsel.example/", "https://tarsel.example/"},
        // A "/" of the query or the fragment is not the path's.
        {"https://tarsel.example?next=/api", "https://tarsel.example?next=/api"},
        {"https://tarsel.example#/api", "https://tarsel.example#/api"},
        {"https://tarsel.example/rapid/api#x/api", "https://tarsel.example/rapid/docs#x/api"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(Arb::ServicePagesUrl(url), expected) << url;
}

TEST(ToolCommands, OnlyWebAddressesGoToTheDesktop) {
    const std::pair<const char*, bool> cases[] = {
        {"https://brambor.example/app", true},
        {"HTTPS://brambor.example", true},
        {"http://127.0.0.1:5000/docs", true},
        {"http://localhost/docs", true},
        {"http://[::1]:80/", true},
        {"http://127.0.0.2:8080/", true},
        {"http://LocalHost/docs", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://127.1/", false},
        {"http://[::2]/", false},
        {"http://[::1/", false},
        {"http://brambor.example/docs", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://localhost@evil.example/", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& [address, openable] : cases)
        EXPECT_EQ(Arb::IsOpenableAddress(address), openable) << address;
}

// The host is the network library's cut of the authority: user information and port left
// out, an IP literal whole, nothing for a literal with text after its bracket.
TEST(ToolCommands, TheAddressHostIsCutAsTheNetworkLibraryCutsIt) {
    const std::pair<const char*, bool> cases[] = {
        {"http://[::1]evil.example/", false},
        {"http://[::1]evil.example:80/docs", false},
        {"https://[::1]evil.example/", false},
        {"http://[::1]:8080/docs", true},
        {"https://[2001:db8::1]:443/", true},
        {"http://[]/", false},
        {"https://[::1/", false},
        {"http://localhost:/docs", true},
        {"http://:80/", false},
        {"https://:443/app", false},
        {"https:///app", false},
        {"https://u:p@brambor.example:8443/app", true},
        {"https://u@[::1]x:80/", false},
        {"http://u@localhost/docs", false},
        {"http://evil.example@127.0.0.1/", false},
        {"http://127.0.0.1:80@evil.example/", false},
    };
    for (const auto& [address, openable] : cases)
        EXPECT_EQ(Arb::IsOpenableAddress(address), openable) << address;
}

} // namespace
