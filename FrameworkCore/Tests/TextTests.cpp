/*
 * Tests Core's text helpers (formatting, trimming, replacing, splitting, UUID text, hex digits,
 * sizes and ASCII case) and the forwarding of log records to a hook. Most tests walk a table of
 * inputs and expected results, and some use static_assert, which also proves that the function
 * works at compile time. Two pieces of process-wide state are involved: the LC_NUMERIC locale,
 * which one test changes and puts back, and the log hook with its list of captured lines, which
 * the log tests clear first.
 */
#include <Core/LogRecord.h>
#include <Core/SplitText.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>

#include <gtest/gtest.h>

#include <ZrTesting/TempFolder.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program. It hands the child process below
// the same environment as this one.
extern char** environ;

namespace {

// Holds its own copies of the texts, so an entry stays valid after the pointers given to the hook
// are gone.
struct LoggedLine {
    std::int32_t level;
    std::string function, file, message;
    std::int32_t line;
};
std::vector<LoggedLine> g_logged;

// Stands in for the platform's logger front end.
void Capture(std::int32_t level, const char* function, const char* file, std::int32_t line, const char* message) {
    // The values follow the member order of LoggedLine, where message stands before line, and not
    // the parameter order of the hook.
    g_logged.push_back({level, function, file, message, line});
}

} // namespace

TEST(StringFormat, FormatsLikePrintf) {
    EXPECT_EQ(Core::StringFormat("%s-%d", std::string("a"), 7), "a-7");
    EXPECT_EQ(Core::StringFormat(""), "");
    EXPECT_EQ(Core::StringFormat(std::string("%.2f|%5s|%u"), 1.5, "ab", 3u), "1.50|   ab|3");
    // The result is 5002 characters long, so a formatter that cuts its output at a smaller fixed
    // buffer fails here.
    std::string big(5000, 'z');
    EXPECT_EQ(Core::StringFormat("[%s]", big), "[" + big + "]");
}

namespace {

// Sets LC_NUMERIC to a locale with a decimal comma: an installed one, or else one that
// localedef compiles into the folder for this test. False when neither is possible.
bool SetDecimalCommaLocale(const std::filesystem::path& folder) {
    // setlocale returns null and leaves the locale alone when it cannot set the name, so the
    // second name is tried only after the first has failed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "sl_SI.UTF-8") != nullptr)
        return true;
    if (access("/usr/bin/localedef", X_OK) != 0)
        return false;
    // The slash in the path makes localedef write a folder there instead of adding to the system's
    // locales. The last part has to equal the name given to setlocale below, which is looked up
    // inside LOCPATH.
    const std::string target = (folder / "de_DE.UTF-8").string();
    std::vector<std::string> args{"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", target};
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
    // list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 go to /dev/null, which keeps localedef's messages out of the test
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // The wait makes sure that localedef has finished writing before the locale is loaded. Its
    // exit status does not decide the result; the setlocale call below does.
    waitpid(pid, &status, 0);
    // glibc reads LOCPATH when a locale is loaded; the loaded data stays mapped.
    setenv("LOCPATH", folder.c_str(), 1);
    const bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return set;
}

} // namespace

TEST(StringFormat, IgnoresProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because later setlocale calls may overwrite the storage that the returned
    // pointer refers to.
    const std::string saved = old ? old : "C";
    const ZrTesting::TempFolder folder;
    const bool set = SetDecimalCommaLocale(folder.Path());
    if (set) {
        char comma[8];
        std::snprintf(comma, sizeof comma, "%.1f", 2.5);
        EXPECT_STREQ(comma, "2,5"); // the process locale really is a decimal-comma one
        EXPECT_EQ(Core::StringFormat("%.1f", 2.5), "2.5");
    }
    // The locale goes back before the skip, because GTEST_SKIP leaves the function. The checks
    // above are EXPECTs, so a failing one still gets here.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!set)
        GTEST_SKIP() << "no locale with a decimal comma is available";
}

TEST(StringFormat, ThrowHelpers) {
    try {
        Core::ThrowFormatted("Stream for %s is read protected!", std::string("s1"));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Stream for s1 is read protected!");
    }
    try {
        Core::ThrowNotImplemented();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Function not implemented");
    }
}

TEST(StringFunctions, TrimAndReplace) {
    EXPECT_EQ(Core::Trim("  x  ", Core::Whitespace), "x");
    EXPECT_EQ(Core::Trim("   ", Core::Whitespace), "");
    EXPECT_EQ(Core::Trim("", Core::Whitespace), "");
    EXPECT_EQ(Core::Trim("\t a b\r\n", Core::Whitespace), "a b");
    EXPECT_EQ(Core::TrimEnd("%a%", "%"), "%a");
    EXPECT_EQ(Core::TrimEnd("%%", "%"), "");

    struct Case {
        std::string text, find, replacement, expected;
    };
    // Inserted text is not searched again: "aaa" with "a" to "aa" gives six letters and ends, and
    // replacing "${KEY}" by itself ends too. An empty search text changes nothing.
    const Case cases[] = {
        {"SELECT * FROM ${TABLE}", "${TABLE}", "t", "SELECT * FROM t"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"${KEY}${KEY}", "${KEY}", "${KEY}", "${KEY}${KEY}"},
        {"ab", "abc", "x", "ab"},
    };
    for (Case c : cases)
        EXPECT_EQ(Core::ReplaceAll(c.text, c.find, c.replacement), c.expected);
}

TEST(StringFunctions, TrimViewKeepsTheMiddleOfTheText) {
    const struct {
        std::string_view text, set, expected;
    } cases[] = {
        {"  a b \t", " \t", "a b"}, {" \t ", " \t", ""}, {"", " ", ""},           {"x", " ", "x"},
        {"{id}", "{}", "id"},       {"abc", "", "abc"},  {"%%a%b%%", "%", "a%b"}, {"\v\fa\r\n", Core::Whitespace, "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Core::TrimView(c.text, c.set), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(Core::Trim(c.text, c.set), c.expected) << '"' << c.text << '"';
    }
    // The view stands inside the text it was given.
    const std::string text = "  inner ";
    const std::string_view inner = Core::TrimView(text);
    // Equal pointers show that the view shares the storage of text, two blanks in, so the text
    // must outlive the view.
    EXPECT_EQ(inner.data(), text.data() + 2);
    static_assert(Core::TrimView("  c  ") == "c");
}

// There are two separate paths. A text that starts with exactly "urn:uuid:" loses that prefix and
// nothing else; any other text loses the characters of the second argument at both ends. With "
// {}" the tab in "\t{0a1b}\t" stops the trimming at once and the braces stay; with the tab in the
// set the result is "0a1b".
TEST(StringFunctions, UuidTextCoreDropsTheUrnOrTheBlanksAndBraces) {
    const struct {
        std::string_view text, around, expected;
    } cases[] = {
        {"urn:uuid:0a1b", " {}", "0a1b"},
        // After the prefix nothing more is dropped; before it, blanks keep the prefix in.
        {"urn:uuid:{0a1b} ", " {}", "{0a1b} "},
        {" urn:uuid:0a1b", " {}", "urn:uuid:0a1b"},
        {" {0a1b}  ", " {}", "0a1b"},
        {"\t{0a1b}\t", " {}", "\t{0a1b}\t"},
        {"\t{0a1b}\t", " \t{}", "0a1b"},
        {"URN:UUID:0a1b", " {}", "URN:UUID:0a1b"},
        {"urn:uuid:", " {}", ""},
        {"{}", " {}", ""},
        {"", " {}", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Core::UuidTextCore(c.text, c.around), c.expected) << '"' << c.text << '"';
    static_assert(Core::UuidTextCore("{ab}") == "ab");
}

TEST(StringFunctions, HexDigitValueAgreesWithStrtol) {
    for (int code = 0; code < 256; ++code) {
        // Codes from 128 up become negative where char is signed, so HexDigitValue must cope with
        // those as well.
        const char c = static_cast<char>(code);
        const char text[2] = {c, '\0'};
        char* end = nullptr;
        const long value = std::strtol(text, &end, 16);
        // strtol also accepts blanks, signs and "0x" in front, but a single character of that sort
        // gives no number and leaves end at the start. Only a real digit moves end by one: 'f'
        // gives 15 and 'g' is expected as -1.
        const bool digit = c != '\0' && end == text + 1;
        EXPECT_EQ(Core::HexDigitValue(c), digit ? static_cast<int>(value) : -1) << code;
    }
}

TEST(StringFunctions, SplitNonEmptyDropsEmptyPiecesAndKeepsATextWithoutAny) {
    struct Case {
        const char* Text;
        const char* Delimiter;
        std::vector<std::string> Pieces;
    };
    // A text with nothing but delimiters comes back whole, so ",," gives one piece ",,", and an
    // empty text gives one empty piece. An empty delimiter splits nothing.
    for (const Case& c : std::vector<Case>{{"a::b", "::", {"a", "b"}},
                                           {"a,,b,", ",", {"a", "b"}},
                                           {",a", ",", {"a"}},
                                           {",,", ",", {",,"}},
                                           {"", ",", {""}},
                                           {"a,b", "", {"a,b"}}})
        EXPECT_EQ(Core::SplitNonEmpty(c.Text, c.Delimiter), c.Pieces) << c.Text << " / " << c.Delimiter;
}

TEST(StringFunctions, FormatSize) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Units step by 1024: 1023 still prints as whole bytes, 1024 becomes "1.0 KB", and 1610612736
    // / 1073741824 is 1.5.
    const Case cases[] = {{0, "0 B"},         {1023, "1023 B"},        {1024, "1.0 KB"},
                          {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"}};
    for (const Case& c : cases)
        EXPECT_EQ(Core::FormatSize(c.bytes), c.text);
    EXPECT_EQ(Core::ToLower("Content-Type"), "content-type");
}

// ASCII letters only: other bytes stay as they are.
TEST(StringFunctions, LowerCaseIsAsciiOnly) {
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range that is one too wide
    // fails here.
    static_assert(Core::ToLower('Q') == 'q' && Core::ToLower('@') == '@' && Core::ToLower('[') == '[');
    EXPECT_EQ(Core::ToLower("FILE:///A-Z_az09\xC4\xD6\xFD"), "file:///a-z_az09\xC4\xD6\xFD");
    static_assert(Core::EqualsIgnoreCase("Transfer-Encoding", "tRANSFER-eNCODING"));
    static_assert(!Core::EqualsIgnoreCase("chunked", "chunke"));
    // Each of these pairs differs only in the bit 0x20, just like 'A' and 'a'. A comparison that
    // simply ignored that bit would take them as equal.
    static_assert(!Core::EqualsIgnoreCase("a@", "a`") && !Core::EqualsIgnoreCase("[", "{"));
    EXPECT_FALSE(Core::EqualsIgnoreCase("\xC4", "\xE4"));
    EXPECT_TRUE(Core::EqualsIgnoreCase("", ""));
}

TEST(LogRecord, GoesNowhereUntilAHookIsInstalled) {
    g_logged.clear();
    // SetLogHook returns the hook it replaces, so this also asserts that no earlier test left one
    // installed.
    ASSERT_EQ(Platform::Logger::SetLogHook(nullptr), nullptr);
    EXPECT_NO_THROW(Platform::Logger::LogRecord(Platform::Logger::LevelError, "Fn", "file.cpp", 1, "quiet"));
    EXPECT_TRUE(g_logged.empty());
}

TEST(LogRecord, FormatsAndForwardsOnce) {
    g_logged.clear();
    Platform::Logger::SetLogHook(&Capture);
    Platform::Logger::LogRecord record(Platform::Logger::LevelWarn, "Fn", "file.cpp", 12, "%s=%d", std::string("n"), 3);
    Platform::Logger::LogRecord debug("Fn2", "file2.cpp", 5, "plain");
    // Both records are still alive here, so the lines must have been forwarded during construction
    // and not on destruction.
    ASSERT_EQ(g_logged.size(), 2u);
    EXPECT_EQ(g_logged[0].level, 5);
    EXPECT_EQ(g_logged[0].message, "n=3");
    EXPECT_EQ(g_logged[0].function, "Fn");
    EXPECT_EQ(g_logged[0].file, "file.cpp");
    EXPECT_EQ(g_logged[0].line, 12);
    // The constructor without a level argument logs with level 1.
    EXPECT_EQ(g_logged[1].level, 1);
    EXPECT_EQ(record.Message, "n=3");
    // Takes the hook out again and checks that it was still the installed one; the test above
    // needs to find none if it runs later in the same process.
    EXPECT_EQ(Platform::Logger::SetLogHook(nullptr), &Capture);
}
